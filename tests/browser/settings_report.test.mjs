// The settings output of the utility page in Chromium against the printer emulator: a person
// chooses to save the printer's settings as a text file, types its name, and gets the report the
// emulated printer answered. Screenshots of the dialog at 96 and 144 DPI.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, openSheet, control, programRunner, startPrinterEmulator, screenshot } from './lib.mjs';

const tlx = process.env.TLX_PROGRAM;
const emulatorProgram = process.env.TLX_PRINTER_EMULATOR;
const printer = 'Label Printer';
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tlx-report-'));
const env = { TLX_STORE: path.join(folder, 'printers.db'), TLX_WAIT_SCALE: '0.2', HOME: folder };
const run = programRunner(tlx, env);

const browsers = {};
let emulator;
before(async () => {
  const dir = path.join(folder, 'printed');
  fs.mkdirSync(dir);
  fs.mkdirSync(path.join(folder, 'Documents'));
  emulator = await startPrinterEmulator(emulatorProgram, dir, ['--idle-timeout', '5', '--maintenance-scale', '0.05']);
  run(['printer', 'add', printer, '--port', `socket://127.0.0.1:${emulator.port}`]);
  browsers[1] = await launch({ ratio: 1 });
  browsers[1.5] = await launch({ ratio: 1.5 });
});
after(async () => {
  for (const b of Object.values(browsers)) await b.close();
  emulator?.child?.kill();
  fs.rmSync(folder, { recursive: true, force: true });
});

const openProperties = (ratio) =>
  openSheet(browsers[ratio], tlx, ['properties', printer], env, { ready: 1078, wait: 60, timeout: 15000 });

function dialogWith(page, id) {
  return page.locator(`dialog.tlx-window:has([data-ctrl-id="${id}"])`).last();
}

function field(dialog, id) {
  return dialog.locator(`[data-ctrl-id="${id}"] input, input[data-ctrl-id="${id}"]`).first();
}

async function close(program, page) {
  await control(page, 2).click();
  assert.equal((await program.exited).code, 0);
  await page.close();
}

test('the settings are saved as a text report read from the printer', async () => {
  const { program, page } = await openProperties(1);
  try {
    await control(page, 1078).click();
    const dialog = dialogWith(page, 1228);
    await dialog.waitFor();
    // The file name starts in the documents folder and can only be typed with the save choice.
    assert.equal(await field(dialog, 1257).inputValue(), `${folder.replaceAll('/', '\\')}\\Documents\\setting.txt`);
    assert.equal(await field(dialog, 1257).isDisabled(), true);
    await dialog.locator('[data-ctrl-id="1229"]').click();
    await page.waitForFunction(() => {
      const e = document.querySelector('[data-ctrl-id="1257"] input, input[data-ctrl-id="1257"]');
      return e && !e.disabled;
    });
    const file = path.join(folder, 'report.txt');
    await field(dialog, 1257).click();
    await page.keyboard.press('Control+A');
    await page.keyboard.type(file);
    await dialog.locator('[data-ctrl-id="1"]').click();
    await dialog.waitFor({ state: 'detached' });
    const text = fs.readFileSync(file, 'latin1');
    assert.match(text, /^Driver name : .+\r\nPrinter name : Label Printer\r\n/);
    assert.match(text, / : TLX-7200K \r\n/);
    assert.match(text, / : Ver\.01\.07\r\n/);
    assert.match(text, / : 02-00-54-4c-58-01\r\n/);
    assert.match(text, / : 4 min\r\n/);
    await close(program, page);
  } finally {
    program.kill();
  }
});

test('screenshots of the settings output dialog', async () => {
  for (const ratio of [1, 1.5]) {
    const { program, page } = await openProperties(ratio);
    try {
      await control(page, 1078).click();
      const dialog = dialogWith(page, 1228);
      await dialog.waitFor();
      await dialog.locator('[data-ctrl-id="1229"]').click();
      await screenshot(page, 'dialog-settings-output');
      await dialog.locator('[data-ctrl-id="2"]').click();
      await dialog.waitFor({ state: 'detached' });
      await close(program, page);
    } finally {
      program.kill();
    }
  }
});
