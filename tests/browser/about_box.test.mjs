// The about box of `tlx preferences` in Chromium: the basic page's about button shows the
// identification and firmware version that the printer emulator answers, on the printer's own
// port and through the status monitor service (`tlx service install` and tlx-status-service).
// Screenshots of the box at 96 and 144 DPI go to the screenshots folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { launch, startProgram, openFront, control, windowByCaption, screenshot } from './lib.mjs';

const tlx = process.env.TLX_PROGRAM;
const emulator = process.env.TLX_PRINTER_EMULATOR;
const serviceProgram = process.env.TLX_STATUS_SERVICE;
const printer = 'Label Printer';
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tlx-about-'));
const runtime = path.join(folder, 'run');
fs.mkdirSync(runtime, { mode: 0o700 });
const env = { TLX_STORE: path.join(folder, 'printers.db'), XDG_RUNTIME_DIR: runtime, XDG_CONFIG_HOME: path.join(folder, 'config') };

function run(args) {
  return execFileSync(tlx, args, { env: { ...process.env, ...env }, encoding: 'utf8' });
}

// A program whose first output line matches `re`; { child, line }.
function startWithLine(file, args, re) {
  const child = spawn(file, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${file}: no line ${re}`)), 10000);
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      if (re.test(line)) { clearTimeout(timer); resolve({ child, line }); }
    });
  });
}

const browsers = {};
let printerEmulator;
before(async () => {
  printerEmulator = await startWithLine(emulator, ['--port', '0', '--out', path.join(folder, 'printed')], /listening on 127\.0\.0\.1:\d+/);
  const port = /127\.0\.0\.1:(\d+)/.exec(printerEmulator.line)[1];
  run(['printer', 'add', printer, '--port', `socket://127.0.0.1:${port}`]);
  browsers[1] = await launch({ ratio: 1 });
  browsers[1.5] = await launch({ ratio: 1.5 });
});
after(async () => {
  for (const b of Object.values(browsers)) await b.close();
  printerEmulator?.child.kill();
  fs.rmSync(folder, { recursive: true, force: true });
});

// Opens the preferences, clicks the about button; the box's two texts; the box closed with OK.
async function about(ratio, shot) {
  const program = await startProgram(tlx, ['preferences', printer, '--no-open', '--wait', '20'], { env });
  const page = await browsers[ratio].context.newPage();
  page.setDefaultTimeout(8000);
  try {
    await openFront(page, program.url);
    await control(page, 1296).click();
    const box = windowByCaption(page, 'About');
    await box.waitFor();
    await page.waitForFunction(() => [...document.querySelectorAll('[data-ctrl-id="1209"]')].some((e) => e.textContent.startsWith('Ver.')));
    const texts = [await control(page, 1208).textContent(), await control(page, 1209).textContent()];
    if (shot) await screenshot(page, shot);
    await control(page, 1).click();
    await box.waitFor({ state: 'detached' });
    await control(page, 2).click();
    await program.waitFor('Cancelled');
    return texts;
  } finally {
    await page.close();
    program.kill();
  }
}

test('the about box shows the printer\'s identification on its own port', async () => {
  assert.match(run(['service', 'status']), /Road of the driver: each printer's own port/);
  const [id, version] = await about(1, 'about-box');
  assert.equal(id.trim(), 'TLX-7200K');
  assert.equal(version, 'Ver.01.07');
  const [id144] = await about(1.5, 'about-box');
  assert.equal(id144.trim(), 'TLX-7200K');
});

test('the about box shows the same through the status monitor service', async () => {
  run(['service', 'install']);
  const service = await startWithLine(serviceProgram, [], /serving/);
  try {
    const status = run(['service', 'status']);
    assert.match(status, /Pipe: answering/);
    assert.match(status, /Road of the driver: the service's pipe/);
    const [id, version] = await about(1);
    assert.equal(id.trim(), 'TLX-7200K');
    assert.equal(version, 'Ver.01.07');
  } finally {
    service.child.kill();
    run(['service', 'remove']);
  }
});
