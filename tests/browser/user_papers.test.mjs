// A user paper size and a favourite that uses it, set up in Chromium and printed on the printer
// emulator: `tlx print --preferences` opens the document's sheet for one job, the custom-paper
// dialog registers a 100 x 150 mm paper, `tlx preferences` stores a favourite with it in the
// favourites editor, and a later job chooses that favourite again. The decoded prints have the
// paper's size. Cancel prints nothing. Screenshots of both dialogs at 96 and 144 DPI go to the
// screenshots folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { launch, openSheet, programRunner, control, windowByCaption, screenshot } from './lib.mjs';

const tlx = process.env.TLX_PROGRAM;
const emulatorProgram = process.env.TLX_PRINTER_EMULATOR;
const printer = 'Label Printer';
const paperName = 'Box 100 x 150';
const favourite = 'TallBox';
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tlx-user-papers-'));
const printed = path.join(folder, 'printed');
const env = { TLX_STORE: path.join(folder, 'printers.db') };

const run = programRunner(tlx, env);

// The emulator on a free loopback port; its lines are kept.
const emulator = { lines: [], waiters: [] };
function emulatorLine(pattern, ms = 60000) {
  const seen = emulator.lines.find((l) => pattern.test(l));
  if (seen) return Promise.resolve(seen);
  return new Promise((resolve, reject) => {
    const w = { pattern, resolve };
    emulator.waiters.push(w);
    setTimeout(() => reject(new Error(`the emulator printed no line like ${pattern}:\n${emulator.lines.join('\n')}`)), ms);
  });
}

const browsers = {};
before(async () => {
  fs.mkdirSync(printed);
  emulator.child = spawn(emulatorProgram, ['--port', '0', '--out', printed], { stdio: ['ignore', 'pipe', 'inherit'] });
  readline.createInterface({ input: emulator.child.stdout }).on('line', (line) => {
    emulator.lines.push(line);
    for (const w of [...emulator.waiters]) {
      if (w.pattern.test(line)) { emulator.waiters.splice(emulator.waiters.indexOf(w), 1); w.resolve(line); }
    }
  });
  const listening = await emulatorLine(/listening on 127\.0\.0\.1:(\d+)/, 10000);
  const port = listening.match(/127\.0\.0\.1:(\d+)/)[1];
  run(['printer', 'add', printer, '--port', `socket://127.0.0.1:${port}`]);
  browsers[1] = await launch({ ratio: 1 });
  browsers[1.5] = await launch({ ratio: 1.5 });
});
after(async () => {
  for (const b of Object.values(browsers)) await b.close();
  emulator.child?.kill('SIGTERM');
  fs.rmSync(folder, { recursive: true, force: true });
});

// A tlx command that shows a sheet, with its page open in a fresh tab at the given ratio.
const open = (args, ratio = 1) => openSheet(browsers[ratio], tlx, args, env);

async function typeInto(page, id, text) {
  const field = control(page, id).locator('input').or(control(page, id).and(page.locator('input'))).first();
  await field.click();
  await page.keyboard.press('Control+A');
  await page.keyboard.type(text);
}

// Answers the message box on top with Yes.
async function answerYes(page) {
  const box = page.locator('[role=alertdialog]').last();
  await box.waitFor();
  await box.locator('[data-ctrl-id="6"]').click();
  await box.waitFor({ state: 'detached' });
}

// The last job the emulator printed: its stream's paper size and its first page's summary.
async function lastPrint(mark) {
  const line = await emulatorLine(new RegExp(`^job-(\\d+): printed`));
  assert.ok(emulator.lines.indexOf(line) >= mark, `no new job after line ${mark}`);
  const job = line.match(/^job-(\d+)/)[1];
  const dump = run(['stream', 'dump', path.join(printed, `job-${job}.prn`)]);
  const paper = dump.match(/paper (\d+) x (\d+) dots/);
  assert.ok(paper, dump);
  const summary = JSON.parse(fs.readFileSync(path.join(printed, `job-${job}-page-1.json`), 'utf8'));
  return { width: Number(paper[1]), length: Number(paper[2]), summary, line };
}

// 100 x 150 mm at the job's resolution, as the driver converts tenths of a millimetre to dots.
function assertPaperSize(print) {
  const dpi = print.summary.resolution[0];
  assert.ok(Math.abs(print.width - (1000 * dpi) / 254) <= 1, `paper width ${print.width} dots at ${dpi} dpi`);
  assert.ok(Math.abs(print.length - (1500 * dpi) / 254) <= 1, `paper length ${print.length} dots at ${dpi} dpi`);
  // The printed area is the paper less its margins (2.2 mm each side, 1.5 mm top and bottom).
  assert.ok(Math.abs(print.summary.printableWidth - (956 * dpi) / 254) <= 2, JSON.stringify(print.summary));
  assert.ok(Math.abs(print.summary.printableLength - (1470 * dpi) / 254) <= 2, JSON.stringify(print.summary));
}

function consumeEmulatorLines() {
  // Later waits look only at lines that come after this point.
  const mark = emulator.lines.length;
  emulator.lines.splice(0, mark);
  return 0;
}

test('a 100 x 150 mm paper registered in the custom-paper dialog prints at that size', async () => {
  const { program, page } = await open(['print', '--printer', printer, '--preferences', 'test']);
  try {
    await control(page, 1102).selectOption({ label: 'Custom Size' });
    await control(page, 1101).click();
    const dialog = windowByCaption(page, 'Custom Paper Size');
    await dialog.waitFor();
    await control(page, 1001).locator('[data-index="0"]').click();
    await typeInto(page, 1003, paperName);
    await typeInto(page, 1011, '100.0');
    await typeInto(page, 1013, '150.0');
    await screenshot(page, 'custom-paper');
    await control(page, 1030).click();
    await answerYes(page); // "Do you want to register ...?"
    await control(page, 1001).locator('[data-index]', { hasText: paperName }).waitFor();
    await dialog.locator('[data-ctrl-id="1"]').click();
    await dialog.waitFor({ state: 'detached' });
    await page.waitForFunction((name) => {
      const select = document.querySelector('[data-ctrl-id="1102"]');
      return select && select.selectedOptions[0]?.textContent === name;
    }, paperName);
    const mark = consumeEmulatorLines();
    await control(page, 1).click();
    await program.waitFor(/^Printed \d+ pages? /, 120000);
    assert.equal((await program.exited).code, 0);
    assertPaperSize(await lastPrint(mark));
  } finally {
    await page.close();
    program.kill();
  }
  assert.match(run(['printer', 'show', printer]), /336\s+Box 100 x 150\s+kind 128\s+100\.0 x 150\.0 mm/);
});

test('a favourite stored with the paper is chosen again for a job', async () => {
  {
    const { program, page } = await open(['preferences', printer]);
    try {
      await control(page, 1102).selectOption({ label: paperName });
      await control(page, 1295).click();
      const dialog = windowByCaption(page, 'Favourite Settings');
      await dialog.waitFor();
      await typeInto(page, 8023, favourite);
      await control(page, 8029).click();
      await answerYes(page); // "Do you want to register ...?"
      await control(page, 1197).locator('[data-index]', { hasText: favourite }).waitFor();
      await screenshot(page, 'favourites-editor');
      await control(page, 8024).click();
      await dialog.waitFor({ state: 'detached' });
      assert.equal(await control(page, 1104).textContent(), favourite);
      await control(page, 1).click();
      await program.waitFor('Saved as your printing preferences');
      assert.equal((await program.exited).code, 0);
    } finally {
      await page.close();
      program.kill();
    }
  }
  // The next job starts from the printer's settings; the favourite is chosen in its sheet.
  run(['printer', 'reset-preferences', printer]);
  const { program, page } = await open(['print', '--printer', printer, '--preferences', 'test']);
  try {
    await control(page, 1292).click();
    await page.getByRole('option', { name: favourite, exact: true }).click();
    await page.waitForFunction((name) => document.querySelector('[data-ctrl-id="1104"]')?.textContent === name, favourite);
    await page.waitForFunction((name) => {
      const select = document.querySelector('[data-ctrl-id="1102"]');
      return select && select.selectedOptions[0]?.textContent === name;
    }, paperName);
    const mark = consumeEmulatorLines();
    await control(page, 1).click();
    await program.waitFor(/^Printed \d+ pages? /, 120000);
    assert.equal((await program.exited).code, 0);
    assertPaperSize(await lastPrint(mark));
  } finally {
    await page.close();
    program.kill();
  }
});

test('Cancel prints nothing', async () => {
  const output = path.join(folder, 'cancelled.prn');
  const { program, page } = await open(['print', '--printer', printer, '--preferences', '--output', output, 'test']);
  try {
    await control(page, 2).click();
    await program.waitFor('Cancelled: nothing was printed.');
    assert.equal((await program.exited).code, 0);
  } finally {
    await page.close();
    program.kill();
  }
  assert.equal(fs.existsSync(output), false);
});

test('at 144 DPI both dialogs are laid out at their scaled size', async () => {
  const { program, page } = await open(['preferences', printer], 1.5);
  try {
    await control(page, 1102).selectOption({ label: paperName });
    await control(page, 1101).click();
    const paperDialog = windowByCaption(page, 'Custom Paper Size');
    await paperDialog.waitFor();
    // The width field stands at (298, 138, 80, 24) in the dialog's table: its CSS size stays.
    const size = await control(page, 1011).evaluate((el) => {
      const r = el.getBoundingClientRect();
      return [Math.round(r.width), Math.round(r.height)];
    });
    assert.deepEqual(size, [80, 24]);
    await screenshot(page, 'custom-paper');
    await paperDialog.locator('[data-ctrl-id="2"]').click();
    await paperDialog.waitFor({ state: 'detached' });

    await control(page, 1295).click();
    const editor = windowByCaption(page, 'Favourite Settings');
    await editor.waitFor();
    await control(page, 1197).locator('[data-index]', { hasText: favourite }).click();
    await screenshot(page, 'favourites-editor');
    await control(page, 8025).click();
    await editor.waitFor({ state: 'detached' });
    await control(page, 2).click();
    await program.waitFor('Cancelled');
  } finally {
    await page.close();
    program.kill();
  }
});
