// The printing preferences of `tlx preferences` in Chromium: a person chooses paper and media,
// types the copies, switches the orientation and presses OK; the choices become their own default
// settings of the printer, `tlx printer show` reports them and the next `tlx print` uses them.
// Cancel changes nothing; the page's server refuses requests without its token. Screenshots of
// the basic settings page at 96 and 144 DPI go to the screenshots folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, openSheet, programRunner, control, screenshot } from './lib.mjs';

const tlx = process.env.TLX_PROGRAM;
const printer = 'Label Printer';
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tlx-preferences-'));
const env = { TLX_STORE: path.join(folder, 'printers.db') };

const run = programRunner(tlx, env);
// The block of `tlx printer show` that reports the user's own default settings.
function ownSettings() {
  const shown = run(['printer', 'show', printer]);
  const start = shown.indexOf('Your default settings');
  if (start < 0) return '';
  return shown.slice(start, shown.indexOf('\nYour jobs start from', start));
}

const browsers = {};
before(async () => {
  run(['printer', 'add', printer, '--port', `file:${path.join(folder, 'out.prn')}`]);
  browsers[1] = await launch({ ratio: 1 });
  browsers[1.5] = await launch({ ratio: 1.5 });
});
after(async () => {
  for (const b of Object.values(browsers)) await b.close();
  fs.rmSync(folder, { recursive: true, force: true });
});

// `tlx preferences` with its page open in a fresh tab at the given ratio.
async function open(ratio = 1) {
  const { program, page } = await openSheet(browsers[ratio], tlx, ['preferences', printer], env);
  await control(page, 1103).locator('img').evaluate((img) => img.decode());
  await control(page, 1105).locator('img').evaluate((img) => img.decode());
  return { program, page };
}

async function typeCopies(page, copies) {
  const field = control(page, 1110).locator('input').or(control(page, 1110).and(page.locator('input'))).first();
  await field.click();
  await page.keyboard.press('Control+A');
  await page.keyboard.type(String(copies));
}

test('OK stores the choices as the user\'s preferences, and the next print uses them', async () => {
  const { program, page } = await open(1);
  try {
    await control(page, 1102).selectOption({ label: '4 x 4 in Label' });
    await control(page, 1108).selectOption({ label: 'Glossy Paper Label' });
    await typeCopies(page, 5);
    await control(page, 1126).click();
    await screenshot(page, 'preferences-basic');
    await control(page, 1).click();
    await program.waitFor('Saved as your printing preferences');
    assert.equal((await program.exited).code, 0);
  } finally {
    await page.close();
    program.kill();
  }
  const own = ownSettings();
  assert.match(own, /paper\s+258 "4 x 4 in Label".*landscape/);
  assert.match(own, /copies\s+5\b/);
  assert.match(own, /media 2\b/);

  const job = path.join(folder, 'job.prn');
  run(['print', '--printer', printer, '--output', job, 'test']);
  const dump = run(['stream', 'dump', job]);
  assert.match(dump, /copies\s+5\b/);
  assert.match(dump, /paper 2400 x 2400 dots/);
});

test('Cancel stores nothing', async () => {
  const before = ownSettings();
  const { program, page } = await open(1);
  try {
    await typeCopies(page, 42);
    await control(page, 1100).click();
    await control(page, 2).click();
    await program.waitFor('Cancelled: nothing changed.');
    assert.equal((await program.exited).code, 0);
  } finally {
    await page.close();
    program.kill();
  }
  assert.equal(ownSettings(), before);
});

test('requests without the token are refused', async () => {
  const { program, page } = await open(1);
  try {
    const origin = new URL(program.url).origin;
    for (const url of [`${origin}/`, `${origin}/events`, `${origin}/0123456789abcdef0123456789abcdef/`]) {
      const answer = await fetch(url);
      assert.equal(answer.status, 403, url);
    }
    await control(page, 2).click();
    await program.waitFor('Cancelled');
  } finally {
    await page.close();
    program.kill();
  }
});

test('at 144 DPI the page is laid out at its scaled size', async () => {
  const { program, page } = await open(1.5);
  try {
    // The copies field stands at (76, 200, 60, 24) in the page's layout table at 96 DPI: on a
    // 144-DPI screen it is 1.5 times larger in device pixels, its CSS size unchanged.
    const size = await control(page, 1110).evaluate((el) => {
      const r = el.getBoundingClientRect();
      return [Math.round(r.width), Math.round(r.height)];
    });
    assert.deepEqual(size, [60, 24]);
    await screenshot(page, 'preferences-basic');
    await control(page, 2).click();
    await program.waitFor('Cancelled');
  } finally {
    await page.close();
    program.kill();
  }
});
