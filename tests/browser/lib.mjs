// Shared helpers of the browser tests: start a program that serves its windows through the
// browser front, open its page in Debian's Chromium (driven by playwright-core, never a
// downloaded browser), find controls, take screenshots at a given DPI.
//
// Environment (set by CTest, see CMakeLists.txt):
//   TLX_BROWSER_NODE_DIR  folder whose node_modules holds playwright-core (npm ci ran there)
//   TLX_SCREENSHOTS       folder for screenshots (build/screenshots)
//   TLX_CHROMIUM          the browser (default /usr/bin/chromium)
import { execFileSync, spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

const nodeDir = process.env.TLX_BROWSER_NODE_DIR;
if (!nodeDir) throw new Error('TLX_BROWSER_NODE_DIR is not set (run the tests through ctest)');
const { chromium } = createRequire(path.join(nodeDir, 'package.json'))('playwright-core');

export const screenshotDir = process.env.TLX_SCREENSHOTS ?? path.join(os.tmpdir(), 'tlx-screenshots');

// Chromium with a fresh profile of its own, at the given device pixel ratio (1 = 96 DPI,
// 1.5 = 144 DPI). Returns { context, page, close }.
export async function launch({ ratio = 1, width = 1000, height = 760 } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tlx-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.TLX_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args,
    deviceScaleFactor: ratio,
    viewport: { width, height },
    timeout: 30000,
  });
  const page = context.pages()[0] ?? await context.newPage();
  page.setDefaultTimeout(5000);
  return {
    context,
    page,
    async close() {
      await context.close().catch(() => {});
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Starts a program that prints its page's URL on a line of its own ("http://127.0.0.1:..."), and
// records every line it prints. Returns { url, lines, waitFor(pattern), exited, kill }.
export async function startProgram(file, args = [], { env = {}, timeout = 10000 } = {}) {
  const child = spawn(file, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  const lines = [];
  const waiters = [];
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const feed = (line) => {
    lines.push(line);
    for (const w of [...waiters]) {
      if (w.test(line)) { waiters.splice(waiters.indexOf(w), 1); w.resolve(line); }
    }
  };
  readline.createInterface({ input: child.stdout }).on('line', feed);
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));

  // Resolves with the first line (already printed or still to come) that matches.
  const waitFor = (pattern, ms = 5000) => {
    const test = typeof pattern === 'string' ? (l) => l.includes(pattern) : (l) => pattern.test(l);
    const seen = lines.find(test);
    if (seen !== undefined) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const w = { test, resolve };
      waiters.push(w);
      setTimeout(() => {
        const i = waiters.indexOf(w);
        if (i >= 0) {
          waiters.splice(i, 1);
          reject(new Error(`no line matching ${pattern} within ${ms} ms; got:\n${lines.join('\n')}\n${stderr}`));
        }
      }, ms);
    });
  };
  const urlLine = await Promise.race([
    waitFor(/^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/$/, timeout),
    exited.then(({ code }) => { throw new Error(`${file} ended (${code}) before printing its URL:\n${stderr}`); }),
  ]);
  return {
    url: urlLine.trim(),
    lines,
    waitFor,
    exited,
    stderr: () => stderr,
    // Lines printed since `mark` (an index into lines).
    since: (mark) => lines.slice(mark),
    kill: () => { if (child.exitCode === null) child.kill('SIGTERM'); },
  };
}

// Opens the front's page and waits until it has drawn the program's first window.
export async function openFront(page, url) {
  await page.goto(url);
  await page.locator('[data-hwnd]').first().waitFor({ state: 'attached' });
  await page.waitForFunction(() => document.body.dataset.ready === '1');
}

// The element that shows the control with this dialog control id (in the topmost window that
// has one, unless `within` names a window by its control id or caption).
export function control(page, id) {
  return page.locator(`[data-ctrl-id="${id}"]`).last();
}

// The window element of a top-level window whose caption is `caption`.
export function windowByCaption(page, caption) {
  return page.locator(`.tlx-window:has(> .tlx-caption .tlx-title:text-is("${caption}"))`);
}

// Saves a screenshot of the whole page as <screenshotDir>/<name>-<dpi>dpi.png and returns its path.
export async function screenshot(page, name) {
  const ratio = await page.evaluate(() => window.devicePixelRatio);
  fs.mkdirSync(screenshotDir, { recursive: true });
  const file = path.join(screenshotDir, `${name}-${Math.round(96 * ratio)}dpi.png`);
  await page.screenshot({ path: file, fullPage: true });
  return file;
}

// The rectangle of an element in device pixels: what the window model's rectangles are in.
export async function deviceRect(locator) {
  return locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const k = window.devicePixelRatio;
    return { x: Math.round(r.left * k), y: Math.round(r.top * k), w: Math.round(r.width * k), h: Math.round(r.height * k) };
  });
}

// A runner of `program` (tlx) with `env` added to the environment: run(args) returns its output.
export function programRunner(program, env = {}) {
  return (args) => execFileSync(program, args, { env: { ...process.env, ...env }, encoding: 'utf8' });
}

// A program that shows a property sheet (tlx preferences, tlx print --preferences, tlx properties),
// started with `args` and the browser front's options, its page open in a fresh tab of `browser`
// (from launch) and the control `ready` drawn (by default the basic settings page's). `wait` is how
// long the front waits for the tab, in seconds; `timeout` the page's default wait in ms.
// Returns { program, page }.
export async function openSheet(browser, file, args, env = {}, { ready = 1102, wait = 20, timeout = 8000 } = {}) {
  const program = await startProgram(file, [...args, '--no-open', '--wait', String(wait)], { env });
  const page = await browser.context.newPage();
  page.setDefaultTimeout(timeout);
  await openFront(page, program.url);
  await control(page, ready).waitFor();
  return { program, page };
}

// The printer emulator on a free loopback port, printing into `dir`:
// { child, port, lines, waitFor(pattern, ms) }.
export async function startPrinterEmulator(file, dir, extraArgs = []) {
  const child = spawn(file, ['--port', '0', '--out', dir, ...extraArgs], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = [];
  const waiters = [];
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    lines.push(line);
    for (const w of [...waiters]) if (w.re.test(line)) { waiters.splice(waiters.indexOf(w), 1); w.resolve(line); }
  });
  const waitFor = (re, ms = 15000) => {
    const seen = lines.find((l) => re.test(l));
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const w = { re, resolve };
      waiters.push(w);
      setTimeout(() => {
        if (!waiters.includes(w)) return;
        waiters.splice(waiters.indexOf(w), 1);
        reject(new Error(`emulator: no line ${re}; got\n${lines.join('\n')}`));
      }, ms);
    });
  };
  const first = await waitFor(/listening on 127\.0\.0\.1:\d+/, 10000);
  return { child, port: Number(/127\.0\.0\.1:(\d+)/.exec(first)[1]), lines, waitFor };
}
