// The common file dialog in Chromium: a person opens a folder with a double click and chooses a
// file, changes the filter and types a path, answers the overwrite prompt of the Save As dialog,
// and cancels with Esc. Screenshots at 96 and 144 DPI go to the screenshots folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, startProgram, openFront, control, screenshot } from './lib.mjs';

const demo = process.env.TLX_FILE_DIALOG_DEMO;
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tlx-file-dialog-'));
// The platform's form of a path: backslashes.
const platform = (p) => p.replaceAll('/', '\\');

const ids = { folder: 1153, up: 1184, list: 1120, name: 1152, type: 1136, ok: 1, cancel: 2 };

const browsers = {};
before(async () => {
  fs.mkdirSync(path.join(folder, 'forms', 'sub'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'forms', 'shipping.ofe'), 'x'.repeat(5000));
  fs.writeFileSync(path.join(folder, 'forms', 'price tag.ofe'), 'x');
  fs.writeFileSync(path.join(folder, 'forms', 'notes.txt'), '');
  fs.writeFileSync(path.join(folder, 'report.txt'), 'x');
  browsers[1] = await launch({ ratio: 1 });
  browsers[1.5] = await launch({ ratio: 1.5 });
});
after(async () => {
  for (const b of Object.values(browsers)) await b.close();
  fs.rmSync(folder, { recursive: true, force: true });
});

async function open(ratio, args = []) {
  const program = await startProgram(demo, ['--no-browser', '--wait', '20', '--dir', folder, ...args]);
  const page = await browsers[ratio].context.newPage();
  page.setDefaultTimeout(8000);
  await openFront(page, program.url);
  await program.waitFor('ready');
  await control(page, ids.list).locator('tbody tr').first().waitFor();
  return { program, page };
}
async function finish({ program, page }) {
  await page.close();
  program.kill();
  await program.exited;
}

const rowNames = (page) => control(page, ids.list).locator('tbody tr td:first-child').allTextContents();
const row = (page, name) => control(page, ids.list).locator('tbody tr').filter({
  has: page.locator('td:first-child', { hasText: new RegExp(`^${name.replace(/[.*]/g, '\\$&')}$`) }),
});
const valueOf = (page, id) => page.evaluate((i) => {
  const all = document.querySelectorAll(`[data-ctrl-id="${i}"]`);
  const el = all[all.length - 1];
  return el ? (el.value ?? el.querySelector('input')?.value ?? '') : null;
}, id);
async function waitForValue(page, id, want) {
  await page.waitForFunction(([i, w]) => {
    const all = document.querySelectorAll(`[data-ctrl-id="${i}"]`);
    const el = all[all.length - 1];
    return el && (el.value ?? el.querySelector('input')?.value) === w;
  }, [id, want]);
}

// No two controls of the dialog overlap, and each lies inside the dialog's client area.
async function assertLaidOut(page) {
  const boxes = await page.evaluate((list) => list.map((id) => {
    const all = document.querySelectorAll(`[data-ctrl-id="${id}"]`);
    const el = all[all.length - 1];
    const client = el.closest('.tlx-client').getBoundingClientRect();
    const r = el.getBoundingClientRect();
    return { id, x: r.left, y: r.top, r: r.right, b: r.bottom, inside: r.left >= client.left - 0.5 && r.top >= client.top - 0.5 && r.right <= client.right + 0.5 && r.bottom <= client.bottom + 0.5 };
  }), [1091, ids.folder, ids.up, ids.list, 1090, ids.name, 1089, ids.type, ids.ok, ids.cancel]);
  for (const a of boxes) {
    assert.ok(a.inside, `control ${a.id} leaves the dialog`);
    for (const b of boxes) {
      if (a.id >= b.id) continue;
      const overlap = Math.min(a.r, b.r) - Math.max(a.x, b.x) > 0.5 && Math.min(a.b, b.b) - Math.max(a.y, b.y) > 0.5;
      assert.ok(!overlap, `controls ${a.id} and ${b.id} overlap`);
    }
  }
}

test('a double click opens a folder and a chosen file comes back to the program', async () => {
  const g = await open(1);
  const { page, program } = g;
  try {
    await waitForValue(page, ids.folder, platform(folder));
    assert.deepEqual(await rowNames(page), ['forms']);
    await assertLaidOut(page);
    await screenshot(page, 'file-dialog-start');
    await row(page, 'forms').dblclick();
    await waitForValue(page, ids.folder, platform(path.join(folder, 'forms')));
    await page.waitForFunction(() => document.querySelectorAll('[data-ctrl-id="1120"] tbody tr').length === 3);
    assert.deepEqual(await rowNames(page), ['sub', 'price tag.ofe', 'shipping.ofe']);
    const cells = await row(page, 'shipping.ofe').locator('td').allTextContents();
    assert.equal(cells[1], '5 KB');
    assert.match(cells[2], /^\d{4}-\d\d-\d\d \d\d:\d\d$/);
    // The rows show the folder and file icons.
    assert.equal(await row(page, 'sub').locator('img').count(), 1);
    await row(page, 'shipping.ofe').click();
    await waitForValue(page, ids.name, 'shipping.ofe');
    await screenshot(page, 'file-dialog');
    await control(page, ids.ok).click();
    await program.waitFor(`chosen ${platform(path.join(folder, 'forms', 'shipping.ofe'))} 1`);
  } finally {
    await finish(g);
  }
});

test('the filter and a typed path at 144 DPI', async () => {
  const g = await open(1.5);
  const { page, program } = g;
  try {
    await assertLaidOut(page);
    await row(page, 'forms').dblclick();
    await waitForValue(page, ids.folder, platform(path.join(folder, 'forms')));
    await control(page, ids.type).selectOption({ index: 2 });
    await page.waitForFunction(() => document.querySelectorAll('[data-ctrl-id="1120"] tbody tr').length === 4);
    assert.deepEqual(await rowNames(page), ['sub', 'notes.txt', 'price tag.ofe', 'shipping.ofe']);
    await screenshot(page, 'file-dialog');
    // Up one level, then a relative path typed with the default extension left out.
    await control(page, ids.up).click();
    await waitForValue(page, ids.folder, platform(folder));
    const name = control(page, ids.name);
    await name.click();
    await page.keyboard.type('forms\\price tag');
    await waitForValue(page, ids.name, 'forms\\price tag');
    await page.keyboard.press('Enter');
    await program.waitFor(`chosen ${platform(path.join(folder, 'forms', 'price tag.ofe'))} 3`);
  } finally {
    await finish(g);
  }
});

test('Save As asks before replacing a file; Esc cancels', async () => {
  let g = await open(1, ['--save']);
  try {
    const { page, program } = g;
    const name = control(page, ids.name);
    await name.click();
    await page.keyboard.type('forms/shipping');
    await page.keyboard.press('Enter');
    const box = page.getByRole('alertdialog', { name: 'Confirm Save As' });
    await box.waitFor();
    assert.equal(await box.getByText('shipping.ofe already exists.').isVisible(), true);
    await screenshot(page, 'file-dialog-overwrite');
    await box.getByRole('button', { name: 'No' }).click();
    await box.waitFor({ state: 'detached' });
    assert.ok(!program.lines.some((l) => l.startsWith('chosen')));
    await name.click();
    await page.keyboard.press('Enter');
    await box.waitFor();
    await box.getByRole('button', { name: 'Yes' }).click();
    await program.waitFor(`chosen ${platform(path.join(folder, 'forms', 'shipping.ofe'))} 1`);
  } finally {
    await finish(g);
  }
  g = await open(1);
  try {
    const { page, program } = g;
    await control(page, ids.list).locator('tbody tr').first().click();
    await page.keyboard.press('Escape');
    await program.waitFor('cancelled 0');
  } finally {
    await finish(g);
  }
});
