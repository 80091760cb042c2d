// The colour, form overlay and layout pages of `tlx preferences` in Chromium. A person moves the
// colour balance in the colour details and sees the sample picture change (the time from the
// move to the new picture on screen is measured and logged, never judged); picks a form file with
// the file dialog on the form overlay page, and the next print carries the form on the printer
// emulator's page. Screenshots of every page and of the colour details at 96 and 144 DPI go to the
// screenshots folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { launch, openSheet, programRunner, startPrinterEmulator, control, screenshot, screenshotDir } from './lib.mjs';

const tlx = process.env.TLX_PROGRAM;
const emulator = process.env.TLX_PRINTER_EMULATOR;
const printer = 'Label Printer';
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tlx-pages-'));
const env = { TLX_STORE: path.join(folder, 'printers.db') };

const run = programRunner(tlx, env);

const browsers = {};
let printed; // the emulator and the folder it prints into
before(async () => {
  const dir = path.join(folder, 'printed');
  fs.mkdirSync(dir);
  printed = { ...(await startPrinterEmulator(emulator, dir, ['--idle-timeout', '5'])), dir };
  run(['printer', 'add', printer, '--port', `socket://127.0.0.1:${printed.port}`]);
  run(['printer', 'set', printer, 'APUI_DWPRINTLAYOUT=1']);
  browsers[1] = await launch({ ratio: 1 });
  browsers[1.5] = await launch({ ratio: 1.5 });
});
after(async () => {
  for (const b of Object.values(browsers)) await b.close();
  printed?.child?.kill();
  fs.rmSync(folder, { recursive: true, force: true });
});

// Polls `check` (async, true when satisfied) for up to five seconds.
async function expectEventually(check, what) {
  const deadline = Date.now() + 5000;
  while (!(await check())) {
    assert.ok(Date.now() < deadline, what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const open = (ratio = 1) => openSheet(browsers[ratio], tlx, ['preferences', printer], env);

// The shown control with this id (pages of the sheet share some ids).
function shown(page, id) {
  return page.locator(`[data-ctrl-id="${id}"]:visible`).last();
}

// Turns the sheet to its page number `index` (0 basic, 1 colour, 2 form overlay, 3 layout).
async function turnTo(page, index, controlId) {
  await control(page, 12320).locator(`[role=tab][data-index="${index}"]`).click();
  await shown(page, controlId).waitFor();
}

async function pictureShown(page, id) {
  await page.waitForFunction((ctrl) => {
    const img = [...document.querySelectorAll(`[data-ctrl-id="${ctrl}"] img`)].find((i) => i.offsetParent !== null);
    return img && img.getAttribute('src') && img.complete && img.naturalWidth > 0;
  }, id);
}

// How many pixels of the shown picture of control `id` are red (the test form's frame).
async function redPixels(page, id) {
  return page.evaluate(async (ctrl) => {
    const img = [...document.querySelectorAll(`[data-ctrl-id="${ctrl}"] img`)].find((i) => i.offsetParent !== null);
    if (!img || !img.complete || img.naturalWidth === 0) return 0;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const g = canvas.getContext('2d');
    g.drawImage(img, 0, 0);
    const { data } = g.getImageData(0, 0, canvas.width, canvas.height);
    let red = 0;
    // Clearly red: the preview is the printed form made small, its red a pale one from the dots.
    for (let i = 0; i < data.length; i += 4) if (data[i] > 180 && data[i] - data[i + 1] > 60 && data[i] - data[i + 2] > 60) ++red;
    return red;
  }, id);
}

// Whether the check box with this control id shows as checked.
function isChecked(page, id) {
  return shown(page, id).locator('input').or(shown(page, id).and(page.locator('input'))).first().isChecked();
}

// Moves a range input to `value` the way a person's drag ends, and measures the time until the
// sample picture shows a new image (its new source loaded and decoded, then one frame drawn).
async function moveAndTime(page, rangeId, value) {
  return page.evaluate(async ({ rangeId, value }) => {
    const range = document.querySelector(`input[type=range][data-ctrl-id="${rangeId}"]`) ??
      document.querySelector(`[data-ctrl-id="${rangeId}"] input[type=range]`);
    const img = document.querySelector('[data-ctrl-id="4516"] img');
    const before = img.getAttribute('src');
    const start = performance.now();
    const shown = new Promise((resolve) => {
      const seen = () => {
        const now = img.getAttribute('src');
        if (now === before) return false;
        observer.disconnect();
        (img.complete ? Promise.resolve() : new Promise((r) => img.addEventListener('load', r, { once: true })))
          .then(() => img.decode())
          .then(() => requestAnimationFrame(() => resolve({ ms: performance.now() - start, src: now })));
        return true;
      };
      const observer = new MutationObserver(seen);
      observer.observe(img, { attributes: true, attributeFilter: ['src'] });
    });
    range.value = String(value);
    range.dispatchEvent(new Event('input', { bubbles: true }));
    range.dispatchEvent(new Event('change', { bubbles: true }));
    const timeout = new Promise((resolve) => setTimeout(() => resolve({ ms: null, src: before }), 5000));
    return Promise.race([shown, timeout]);
  }, { rangeId, value });
}

test('moving the colour balance redraws the sample at once', async () => {
  const { program, page } = await open(1);
  try {
    await turnTo(page, 1, 4516);
    await pictureShown(page, 4516);
    await shown(page, 4525).click();
    await shown(page, 1320).waitFor();
    const times = [];
    for (const value of [60, 70, 80, 90, 100, 40, 20, 0, 30, 45, 65]) {
      const { ms, src } = await moveAndTime(page, 1320, value);
      assert.notEqual(ms, null, `the sample did not change for cyan ${value - 50}`);
      assert.ok(src);
      times.push(ms);
    }
    const sorted = [...times].sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length / 2)];
    // Logged for the record only: how fast the page answers depends on the machine's load.
    console.log(`# colour sample redraw after a balance move: median ${median.toFixed(1)} ms of ${times.length} moves ` +
      `(moves: ${times.map((t) => t.toFixed(1)).join(', ')})`);
    // The gamma slider moves the sample too.
    const gamma = await moveAndTime(page, 1332, 10);
    assert.notEqual(gamma.ms, null, 'the sample did not follow the gamma slider');
    await shown(page, 4780).click();
    await control(page, 1).click();
    await program.waitFor('Saved as your printing preferences');
    assert.equal((await program.exited).code, 0);
  } finally {
    await page.close();
    program.kill();
  }
});

test('screenshots of the colour, form overlay and layout pages', async () => {
  for (const ratio of [1, 1.5]) {
    const { program, page } = await open(ratio);
    try {
      await turnTo(page, 1, 4516);
      await pictureShown(page, 4516);
      await pictureShown(page, 1300);
      await screenshot(page, 'page-colour');
      await shown(page, 4525).click();
      await shown(page, 1320).waitFor();
      await screenshot(page, 'dialog-colour-details');
      await shown(page, 4781).click();
      // The receipt colour dialog: the switch turned on shows the (here empty) list of registered colours.
      await shown(page, 4527).click();
      await shown(page, 1336).waitFor();
      await shown(page, 1290).click();
      await expectEventually(() => isChecked(page, 1290), 'receipt colour switched on');
      await screenshot(page, 'dialog-receipt-colour');
      await shown(page, 1338).click();
      await shown(page, 1336).waitFor({ state: 'detached' });
      await turnTo(page, 2, 1263);
      await screenshot(page, 'page-form-overlay');
      await turnTo(page, 3, 1225);
      await pictureShown(page, 1150);
      await pictureShown(page, 1299);
      await screenshot(page, 'page-layout');
      await control(page, 2).click();
      await program.waitFor('Cancelled');
    } finally {
      await page.close();
      program.kill();
    }
  }
});

// The shown text of a static control.
function textOf(page, id) {
  return shown(page, id).innerText();
}

test('the adjustment level slider and its text follow each other, and the level is kept', async () => {
  const slider = (page) => page.locator('input[type=range][data-ctrl-id="1225"]:visible, [data-ctrl-id="1225"]:visible input[type=range]').last();
  const levelShown = async (page, position, text) => {
    await expectEventually(async () => (await textOf(page, 1283)).trim() === text, `level text ${text}`);
    assert.equal(await slider(page).inputValue(), String(position));
  };
  let { program, page } = await open(1);
  try {
    await turnTo(page, 3, 1225);
    // A new printer's level is 0: the last of the four positions (30, 20, 10 and 0 %).
    await levelShown(page, 3, '0%');
    for (const [position, text] of [[0, '30%'], [2, '10%'], [1, '20%']]) {
      await slider(page).fill(String(position));
      await levelShown(page, position, text);
    }
    await control(page, 1).click();
    await program.waitFor('Saved as your printing preferences');
  } finally {
    await page.close();
    program.kill();
  }
  ({ program, page } = await open(1));
  try {
    await turnTo(page, 3, 1225);
    await levelShown(page, 1, '20%');
    await control(page, 2).click();
    await program.waitFor('Cancelled');
  } finally {
    await page.close();
    program.kill();
  }
  run(['printer', 'reset-preferences', printer]);
});

// A PNG picture of width x height, pixel colours from fn(x, y) -> [r, g, b].
function png(width, height, fn) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'ascii');
    data.copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; header[9] = 2; // 8 bits, RGB
  const rows = Buffer.alloc(height * (1 + 3 * width));
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const [r, g, b] = fn(x, y);
      const at = y * (1 + 3 * width) + 1 + 3 * x;
      rows[at] = r; rows[at + 1] = g; rows[at + 2] = b;
    }
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0)),
  ]);
}

// The emulator's summary of the page it printed for the job that the next print makes.
async function printAndRead(args) {
  const mark = printed.lines.length;
  run(['print', '--printer', printer, ...args]);
  const re = /^job-\d+: printed \d+ page/;
  const deadline = Date.now() + 15000;
  let line;
  while (!(line = printed.lines.slice(mark).find((l) => re.test(l))) && Date.now() < deadline)
    await new Promise((r) => setTimeout(r, 50));
  assert.ok(line, `the emulator printed nothing:\n${printed.lines.slice(mark).join('\n')}`);
  const job = /^(job-\d+):/.exec(line)[1];
  const summary = JSON.parse(fs.readFileSync(path.join(printed.dir, `${job}-page-1.json`), 'utf8'));
  return { job, summary, picture: path.join(printed.dir, `${job}-page-1.png`) };
}

test('a form picked with the file dialog prints under the next job', async () => {
  // The form: a thick red frame; the job: a small blue square in the middle.
  const frame = path.join(folder, 'frame.png');
  fs.writeFileSync(frame, png(300, 200, (x, y) => (x < 30 || x >= 270 || y < 30 || y >= 170 ? [220, 0, 0] : [255, 255, 255])));
  const square = path.join(folder, 'square.png');
  fs.writeFileSync(square, png(300, 200, (x, y) => (x >= 130 && x < 170 && y >= 80 && y < 120 ? [0, 0, 200] : [255, 255, 255])));
  const form = path.join(folder, 'shop.ofe');
  run(['print', '--printer', printer, '--record-form', form, '--form-name', 'Shop frame', '--output', path.join(folder, 'record.prn'), frame]);
  assert.ok(fs.existsSync(form), 'the form was recorded');

  const { program, page } = await open(1);
  try {
    await turnTo(page, 2, 1263);
    await shown(page, 1263).click();
    await shown(page, 1229).click();
    await shown(page, 1260).click();
    // The file dialog: the form's path typed as the file name, then Open.
    const name = control(page, 1152);
    await name.waitFor();
    await name.locator('input').or(name.and(page.locator('input'))).first().fill(form);
    await screenshot(page, 'dialog-open-form');
    await control(page, 1).click();
    await page.waitForFunction(() => {
      const el = document.querySelector('[data-ctrl-id="1274"]');
      const input = el && (el.matches('input') ? el : el.querySelector('input'));
      return input && input.value === 'Shop frame';
    });
    // The preview is off until the person asks for it; then it shows the form's red frame.
    assert.equal(await isChecked(page, 1296), false);
    assert.equal(await redPixels(page, 1298), 0);
    await shown(page, 1296).click();
    await page.waitForFunction(() => {
      const el = document.querySelector('[data-ctrl-id="1296"]');
      const box = el && (el.matches('input') ? el : el.querySelector('input'));
      return box && box.checked;
    });
    await pictureShown(page, 1298);
    await expectEventually(async () => (await redPixels(page, 1298)) > 200, 'the form preview shows the form');
    await screenshot(page, 'page-form-overlay-chosen');
    await control(page, 1).click();
    await program.waitFor('Saved as your printing preferences');
    assert.equal((await program.exited).code, 0);
  } finally {
    await page.close();
    program.kill();
  }

  // At 144 DPI the stored choice shows again: the form, its description and its preview; the
  // file dialog over it.
  {
    const { program, page } = await open(1.5);
    try {
      await turnTo(page, 2, 1263);
      assert.equal(await isChecked(page, 1296), true);
      await expectEventually(async () => (await redPixels(page, 1298)) > 200, 'the stored form shows in the preview');
      await screenshot(page, 'page-form-overlay-chosen');
      await shown(page, 1260).click();
      await control(page, 1152).waitFor();
      await screenshot(page, 'dialog-open-form');
      await control(page, 2).click();
      await control(page, 1152).waitFor({ state: 'detached' });
      await control(page, 2).click();
      await program.waitFor('Cancelled');
    } finally {
      await page.close();
      program.kill();
    }
  }

  const withForm = await printAndRead([square]);
  fs.copyFileSync(withForm.picture, path.join(screenshotDir, 'printed-on-form.png'));
  run(['printer', 'reset-preferences', printer]);
  const without = await printAndRead([square]);
  assert.notEqual(withForm.summary.formPage ?? null, null, 'the page printed with the form');
  assert.equal(without.summary.formPage ?? null, null);
  // The same job without the form prints a different page (the square alone).
  assert.ok(!fs.readFileSync(withForm.picture).equals(fs.readFileSync(without.picture)));
});
