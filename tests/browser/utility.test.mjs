// The utility page of `tlx properties` in Chromium against the printer emulator (maintenance
// shortened with --maintenance-scale): a person starts a powerful cleaning and watches its wait
// dialogs until the emulated printer has finished; opens the head position adjustment, prints the
// pattern and reaches the reading step; opens the sleep timer and the special settings.
// Screenshots of the page and of every dialog at 96 and 144 DPI go to the screenshots folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, openSheet, control, programRunner, startPrinterEmulator, screenshot } from './lib.mjs';

const tlx = process.env.TLX_PROGRAM;
const emulatorProgram = process.env.TLX_PRINTER_EMULATOR;
const printer = 'Label Printer';
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tlx-utility-'));
const env = { TLX_STORE: path.join(folder, 'printers.db'), TLX_WAIT_SCALE: '0.2' };
const run = programRunner(tlx, env);

const browsers = {};
let emulator;
before(async () => {
  const dir = path.join(folder, 'printed');
  fs.mkdirSync(dir);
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

// `tlx properties` with its page open in a fresh tab; the utility page drawn.
const openProperties = (ratio) =>
  openSheet(browsers[ratio], tlx, ['properties', printer], env, { ready: 1075, wait: 60, timeout: 15000 });

// The message box on top: its text, then the button of `id` clicked.
async function answer(page, id) {
  const box = page.locator('[role=alertdialog]').last();
  await box.waitFor();
  const text = await box.textContent();
  const button = box.locator(`[data-ctrl-id="${id}"]`);
  if (await button.count() === 0) throw new Error(`message box without button ${id}: ${text}`);
  await button.click();
  await box.waitFor({ state: 'detached' });
  return text;
}

// A dialog window of the sheet's program that holds the control `id`.
function dialogWith(page, id) {
  return page.locator(`.tlx-window:has([data-ctrl-id="${id}"])`).last();
}

async function close(program, page) {
  await control(page, 2).click();
  assert.equal((await program.exited).code, 0);
  await page.close();
}

test('a powerful cleaning is watched in its wait dialogs to the end', async () => {
  const { program, page } = await openProperties(1);
  try {
    const mark = emulator.lines.length;
    await control(page, 1091).click();
    assert.match(await answer(page, 6), /start powerful cleaning/);
    // The end wait: its marquee bar and status line show, its button does not.
    const wait = page.locator('.tlx-window:has([data-ctrl-id="1335"]:visible)').last();
    await wait.waitFor();
    assert.equal(await wait.locator('[data-ctrl-id="1217"]').isVisible(), false);
    await screenshot(page, 'dialog-wait');
    assert.match(await answer(page, 1), /Powerful cleaning has finished/);
    await wait.waitFor({ state: 'detached' });
    // The printer carried the operation out to its end before the dialog said so.
    const done = emulator.lines.slice(mark).findIndex((l) => /control operation \d+ \(.*\) done/.test(l));
    assert.ok(done >= 0, emulator.lines.slice(mark).join('\n'));
    await close(program, page);
  } finally {
    program.kill();
  }
});

test('the head position adjustment prints its pattern and asks for the readings', async () => {
  const { program, page } = await openProperties(1);
  try {
    const mark = emulator.lines.length;
    await control(page, 6006).click();
    const dialog = dialogWith(page, 6053);
    await dialog.waitFor();
    assert.equal(await dialog.locator('[data-ctrl-id="6038"] input, input[data-ctrl-id="6038"]').first().isDisabled(), true);
    await dialog.locator('[data-ctrl-id="1128"]').click();
    assert.match(await answer(page, 6), /adjustment pattern/);
    assert.match(await answer(page, 6), /pattern has been printed/);
    // Step 2: the first readings are open, printing is done.
    await page.waitForFunction(() => {
      const e = document.querySelector('[data-ctrl-id="6038"] input, input[data-ctrl-id="6038"]');
      return e && !e.disabled;
    });
    assert.equal(await dialog.locator('[data-ctrl-id="1128"]').isDisabled(), true);
    assert.ok(emulator.lines.slice(mark).some((l) => /printed|pattern|internal/i.test(l)), emulator.lines.slice(mark).join('\n'));
    await dialog.locator('[data-ctrl-id="6050"]').click();
    assert.match(await answer(page, 6), /close the head position adjustment/);
    await dialog.waitFor({ state: 'detached' });
    await close(program, page);
  } finally {
    program.kill();
  }
});

test('screenshots of the utility page and its dialogs', async () => {
  for (const ratio of [1, 1.5]) {
    const { program, page } = await openProperties(ratio);
    try {
      await screenshot(page, 'page-utility');
      await control(page, 6006).click();
      const adjust = dialogWith(page, 6053);
      await adjust.waitFor();
      await screenshot(page, 'dialog-head-adjustment');
      await adjust.locator('[data-ctrl-id="6050"]').click();
      await answer(page, 6);
      await adjust.waitFor({ state: 'detached' });

      await control(page, 1080).click();
      const sleep = dialogWith(page, 1221);
      await sleep.waitFor();
      await screenshot(page, 'dialog-sleep-timer');
      await sleep.locator('[data-ctrl-id="6003"]').click();
      await sleep.waitFor({ state: 'detached' });

      await control(page, 1082).click();
      const special = dialogWith(page, 9026);
      await Promise.race([special.waitFor(), page.locator('[role=alertdialog]').last().waitFor()]);
      const alerts = await page.locator('[role=alertdialog]').allTextContents();
      assert.deepEqual(alerts, [], 'a message instead of the special settings');
      await screenshot(page, 'dialog-special-settings');
      await special.locator('[data-ctrl-id="6062"]').click();
      await special.waitFor({ state: 'detached' });
      await close(program, page);
    } finally {
      program.kill();
    }
  }
});
