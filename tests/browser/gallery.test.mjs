// The control gallery in Chromium: every control drawn at its rectangle, a person's clicks, typing,
// choices and keys arriving as the program's messages, a message box, a context menu with its
// help pop-up, a tooltip, the guards of the server, and the look at 96 and 144 DPI.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import { launch, startProgram, openFront, control, screenshot } from './lib.mjs';

const gallery = process.env.TLX_GALLERY;
const template = JSON.parse(fs.readFileSync(process.env.TLX_GALLERY_TEMPLATE, 'utf8'));
const rectOf = Object.fromEntries(template.controls.map((c) => [c.id, c.rect]));

const browsers = {};
before(async () => {
  [browsers[1], browsers[1.5]] = await Promise.all([launch({ ratio: 1 }), launch({ ratio: 1.5 })]);
});
after(async () => {
  for (const b of Object.values(browsers)) await b.close();
});

// A gallery with its page open in a fresh tab at the given ratio.
async function open(ratio = 1) {
  const program = await startProgram(gallery, ['--no-browser', '--wait', '20', '--grace', '60000']);
  const page = await browsers[ratio].context.newPage();
  page.setDefaultTimeout(5000);
  await openFront(page, program.url);
  await program.waitFor('ready');
  await control(page, 1018).locator('img').evaluate((img) => img.decode());
  return { program, page };
}
async function finish({ program, page }) {
  await page.close();
  program.kill();
  await program.exited;
}

// Where the page drew controls, in CSS pixels from the dialog's client area: {id: [x, y, w, h]}.
async function placesOf(page, ids) {
  return page.evaluate((list) => Object.fromEntries(list.map((id) => {
    const all = document.querySelectorAll(`[data-ctrl-id="${id}"]`);
    const el = all[all.length - 1];
    if (!el) return [id, null];
    const client = el.closest('.tlx-client').getBoundingClientRect();
    const r = el.getBoundingClientRect();
    return [id, [r.left - client.left, r.top - client.top, r.width, r.height].map((v) => Math.round(v))];
  })), ids);
}

const focusedId = (page) => page.evaluate(() => document.activeElement?.closest('[data-ctrl-id]')?.dataset.ctrlId ?? '');

test('every control is drawn at its rectangle, as the element of its kind', async () => {
  const g = await open(1);
  const { page } = g;
  try {
    // Combo boxes show their selection field; the template gives the dropped height.
    const field = new Set([1007, 1009]);
    // The spinner takes the right end of its buddy's rectangle, as on the desktop.
    const places = await placesOf(page, template.controls.map((c) => c.id));
    const spin = places[1005], buddy = places[1004];
    assert.deepEqual([buddy[0], buddy[1], buddy[2] + spin[2], buddy[3]], rectOf[1004]);
    assert.equal(spin[0], buddy[0] + buddy[2]);
    for (const c of template.controls) {
      if (c.id === 1004 || c.id === 1005) continue;
      assert.ok(places[c.id], `control ${c.id} is not drawn`);
      const [x, y, w, h] = places[c.id];
      const want = c.rect;
      assert.ok(Math.abs(x - want[0]) <= 1 && Math.abs(y - want[1]) <= 1, `control ${c.id} at ${x},${y}, not ${want[0]},${want[1]}`);
      assert.ok(Math.abs(w - want[2]) <= 1, `control ${c.id} is ${w} wide, not ${want[2]}`);
      if (!field.has(c.id)) assert.ok(Math.abs(h - want[3]) <= 1, `control ${c.id} is ${h} high, not ${want[3]}`);
      else assert.ok(h >= 18 && h <= 26, `combo box ${c.id} field is ${h} high`);
    }
    const kinds = {
      1001: 'label', 1002: 'input[type=text]', 1007: 'select', 1009: '[role=combobox]', 1010: 'fieldset',
      1013: 'label', 1015: 'input[type=range]', 1017: 'progress', 1018: 'button', 1020: 'div', 1021: '[role=listbox]',
      1022: 'input[type=range]', 1023: 'div', 1024: 'button', 1: 'button',
    };
    for (const [id, selector] of Object.entries(kinds)) {
      assert.ok(await control(page, id).evaluate((el, s) => el.matches(s), selector), `control ${id} is not ${selector}`);
    }
    // Texts, states and contents as the program set them.
    assert.equal(await control(page, 1002).inputValue(), 'Label 1');
    assert.equal(await control(page, 1004).inputValue(), '1');
    assert.deepEqual(await control(page, 1007).locator('option').allTextContents(),
      ['Label 100 x 150 mm', 'Label 100 x 50 mm', 'Continuous 102 mm', 'Custom size']);
    assert.equal(await control(page, 1009).locator('.tlx-value').textContent(), 'Standard');
    assert.equal(await control(page, 1010).locator('legend').textContent(), 'Orientation');
    assert.equal(await control(page, 1011).locator('input').isChecked(), true);
    assert.equal(await control(page, 1012).locator('input').isChecked(), false);
    assert.equal(await control(page, 1015).inputValue(), '50');
    assert.equal(await control(page, 1017).evaluate((p) => p.value / p.max), 0.7);
    assert.equal(await control(page, 1020).locator('tbody tr').count(), 4);
    assert.deepEqual(await control(page, 1020).locator('th').allTextContents(), ['Setting', 'Value']);
    assert.equal(await control(page, 1021).locator('[role=option]').count(), 5);
    assert.deepEqual(await control(page, 1023).locator('[role=tab]').allTextContents(), ['General', 'Colour', 'Layout']);
    assert.equal(await control(page, 1026).textContent(), 'Labels & pictures');
    // The mnemonic is underlined and the label names the control after it.
    assert.equal(await control(page, 1001).locator('u').textContent(), 'N');
    assert.equal(await page.getByLabel('Name:').inputValue(), 'Label 1');
    assert.equal(await page.getByLabel('Copies:').inputValue(), '1');
    // Pictures: the owner-drawn one at the control's size, the icons of the lists and the static.
    const picture = await control(page, 1018).locator('img').evaluate((img) => [img.naturalWidth, img.naturalHeight]);
    assert.deepEqual(picture, [150, 110]);
    assert.equal(await control(page, 1019).locator('img').evaluate((img) => img.naturalWidth), 32);
    const listIcons = await control(page, 1020).locator('img').evaluateAll((imgs) => imgs.map((i) => i.complete && i.naturalWidth));
    assert.deepEqual(listIcons, [16, 16, 16, 16]);
    assert.equal(await control(page, 1009).locator('img.tlx-itemicon').first().evaluate((i) => i.naturalWidth), 16);
    // The dialog is a modal dialog element with its caption.
    assert.equal(await page.locator('dialog.tlx-window').evaluate((d) => d.matches(':modal')), true);
    assert.equal(await page.locator('dialog.tlx-window .tlx-title').textContent(), 'Control gallery');
    await screenshot(page, 'gallery');
  } finally {
    await finish(g);
  }
});

test('clicks, typing and choices arrive as the messages of the controls', async () => {
  const g = await open(1);
  const { page, program } = g;
  try {
    await control(page, 1013).click();
    await program.waitFor('command 1013 BN_CLICKED');
    await assert.doesNotReject(() => control(page, 1013).locator('input:checked').waitFor());

    const before = await control(page, 1018).locator('img').getAttribute('src');
    await control(page, 1012).click();
    await program.waitFor('command 1012 BN_CLICKED');
    await control(page, 1012).locator('input:checked').waitFor();
    assert.equal(await control(page, 1011).locator('input').isChecked(), false);
    // The picture was drawn again (landscape) and the page fetched the new one.
    await page.waitForFunction((old) => document.querySelector('[data-ctrl-id="1018"] img').getAttribute('src') !== old, before);

    const name = control(page, 1002);
    await name.click();
    await page.keyboard.press('End');
    await page.keyboard.type(' x');
    await program.waitFor(/^command 1002 EN_CHANGE$/);
    await page.waitForFunction(() => document.querySelector('[data-ctrl-id="1002"]').value === 'Label 1 x');

    await control(page, 1007).selectOption({ index: 2 });
    await program.waitFor('command 1007 CBN_SELCHANGE');

    await control(page, 1009).click();
    await control(page, 1009).locator('[role=option]', { hasText: 'Price tags' }).click();
    await program.waitFor('command 1009 CBN_SELCHANGE');
    await page.waitForFunction(() => document.querySelector('[data-ctrl-id="1009"] .tlx-value').textContent === 'Price tags');

    await control(page, 1020).locator('tbody tr').nth(2).click();
    await program.waitFor('notify 1020 LVN_ITEMCHANGED 2');
    await control(page, 1021).getByText('Yellow').click();
    await program.waitFor('command 1021 LBN_SELCHANGE');
    await control(page, 1023).getByRole('tab', { name: 'Layout' }).click();
    await program.waitFor('notify 1023 TCN_SELCHANGE 2');

    await control(page, 1005).getByLabel('Increase').click();
    await program.waitFor('notify 1005 UDN_DELTAPOS 1');
    await page.waitForFunction(() => document.querySelector('[data-ctrl-id="1004"]').value === '2');

    await control(page, 1015).focus();
    await page.keyboard.press('ArrowRight');
    await program.waitFor(/^hscroll 1015 \d+ 51$/);

    await control(page, 1).click();
    await program.waitFor('result 1');
    const { code } = await program.exited;
    assert.equal(code, 0);
    const out = program.lines;
    for (const line of ['name Label 1 x', 'copies 2', 'paper 2', 'favourite 3', 'orientation landscape', 'rotate 1',
      'darkness 51', 'setting 2', 'ink 2', 'tab 2']) {
      assert.ok(out.includes(line), `"${line}" missing from:\n${out.join('\n')}`);
    }
  } finally {
    await finish(g);
  }
});

test('the keyboard works as in a desktop dialog: Tab order, arrows in a group, Enter, Esc', async () => {
  let g = await open(1);
  try {
    const { page, program } = g;
    await page.waitForFunction(() => document.activeElement?.closest('[data-ctrl-id]')?.dataset.ctrlId === '1002');
    // The dialog's tab order: the tab stops in template order, one stop for the radio group.
    const order = ['1004', '1007', '1009', '1011', '1013', '1015', '1018', '1020', '1021', '1022', '1024', '1023', '1', '2', '1002'];
    for (const id of order) {
      await page.keyboard.press('Tab');
      await page.waitForFunction((want) => document.activeElement?.closest('[data-ctrl-id]')?.dataset.ctrlId === want, id);
    }
    await page.keyboard.press('Shift+Tab');
    await page.waitForFunction(() => document.activeElement?.closest('[data-ctrl-id]')?.dataset.ctrlId === '2');

    // Arrows move within the radio group and check the button they reach.
    await control(page, 1011).locator('input').focus();
    await page.waitForFunction(() => document.activeElement?.closest('[data-ctrl-id]')?.dataset.ctrlId === '1011');
    await page.keyboard.press('ArrowDown');
    await program.waitFor('command 1012 BN_CLICKED');
    await page.waitForFunction(() => document.activeElement?.closest('[data-ctrl-id]')?.dataset.ctrlId === '1012');
    assert.equal(await control(page, 1012).locator('input').isChecked(), true);

    // Enter presses the default button, even from another control.
    await control(page, 1002).focus();
    await page.keyboard.press('Enter');
    await program.waitFor('result 1');
    assert.ok(program.lines.includes('orientation landscape'));
  } finally {
    await finish(g);
  }
  g = await open(1);
  try {
    const { page, program } = g;
    await control(page, 1013).locator('input').focus();
    assert.equal(await focusedId(page), '1013');
    await page.keyboard.press('Escape');
    await program.waitFor('result 2');
    // Esc reached the program as Cancel: the browser did not close the dialog element itself.
    assert.ok(!program.lines.includes('name Label 1'));
  } finally {
    await finish(g);
  }
});

test('a message box appears over the dialog and is answered', async () => {
  const g = await open(1);
  const { page, program } = g;
  try {
    await control(page, 1024).click();
    const box = page.getByRole('alertdialog', { name: 'Control gallery' });
    await box.waitFor();
    assert.equal(await box.getByText('Print a test label now?').isVisible(), true);
    assert.equal(await box.evaluate((d) => d.matches(':modal')), true);
    // It lies over the gallery, which cannot be used meanwhile.
    await assert.rejects(() => control(page, 1013).click({ timeout: 500 }));
    await screenshot(page, 'gallery-message-box');
    await box.getByRole('button', { name: 'No' }).click();
    await program.waitFor('answer 7');
    await box.waitFor({ state: 'detached' });
    // Answered from the keyboard this time: Enter takes the default button (Yes).
    await control(page, 1024).click();
    await box.waitFor();
    await page.keyboard.press('Enter');
    await program.waitFor('answer 6');
    await box.waitFor({ state: 'detached' });
    await control(page, 1013).click();
    await program.waitFor('command 1013 BN_CLICKED');
  } finally {
    await finish(g);
  }
});

test('the context menu, the help pop-up and a tooltip', async () => {
  const g = await open(1);
  const { page, program } = g;
  try {
    await control(page, 1013).click({ button: 'right' });
    await program.waitFor('contextmenu 1013');
    const item = page.getByRole('menuitem', { name: "What's This?" });
    await item.waitFor();
    await screenshot(page, 'gallery-context-menu');
    await item.click();
    await program.waitFor('menu 40002');
    await program.waitFor('help 1013');
    const popup = page.getByRole('note');
    await popup.getByText('Help for control 1013.').waitFor();
    await page.mouse.click(5, 5);
    await popup.waitFor({ state: 'detached' });

    // F1 asks for the help of the control that has the focus.
    await control(page, 1002).focus();
    await page.keyboard.press('F1');
    await program.waitFor('help 1002');
    await popup.waitFor();
    await page.keyboard.press('Escape');
    await popup.waitFor({ state: 'detached' });

    // A menu closed without a choice returns nothing.
    await control(page, 1007).click({ button: 'right' });
    await item.waitFor();
    await page.keyboard.press('Escape');
    await program.waitFor('menu 0');

    await control(page, 1018).hover();
    const tip = page.getByRole('tooltip');
    await tip.getByText('The paper as it leaves the printer.').waitFor();
    assert.deepEqual(await tip.evaluate((t) => [getComputedStyle(t).color, getComputedStyle(t).backgroundColor]),
      ['rgb(226, 231, 240)', 'rgb(13, 19, 134)']);
    await screenshot(page, 'gallery-tooltip');
  } finally {
    await finish(g);
  }
});

// A raw request, so that the Host header is ours to choose.
function request(url, { method = 'GET', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('error', reject);
    if (body) req.write(body);
    req.end();
  });
}

test('the server refuses requests without the token, from a foreign host or origin', async () => {
  const g = await open(1);
  const { page, program } = g;
  try {
    const url = new URL(program.url);
    const base = `${url.protocol}//${url.host}`;
    const token = url.pathname.split('/')[1];
    assert.equal(await request(`${base}/`), 403);
    assert.equal(await request(`${base}/events`), 403);
    assert.equal(await request(`${base}/${'0'.repeat(32)}/`), 403);
    assert.equal(await request(`${base}/${token}/`), 200);
    assert.equal(await request(`${base}/${token}/`, { headers: { Host: `evil.example:${url.port}` } }), 421);
    assert.equal(await request(`${base}/${token}/`, { headers: { Host: `localhost:${url.port}` } }), 200);
    const post = (origin) => request(`${base}/${token}/action`, {
      method: 'POST', headers: { 'Content-Type': 'application/json', ...(origin ? { Origin: origin } : {}) },
      body: JSON.stringify({ kind: 'click', id: 'ffff' }),
    });
    assert.equal(await post(null), 403);
    assert.equal(await post('http://evil.example'), 403);
    assert.equal(await post(base), 200);
    // The page itself cannot reach the server without the token either.
    assert.equal(await page.evaluate(() => fetch('/').then((r) => r.status)), 403);
  } finally {
    await finish(g);
  }
});

test('at 144 DPI the program lays out for it and the page shows it at its true size', async () => {
  const g = await open(1.5);
  const { page } = g;
  try {
    const places = await placesOf(page, [1002, 1013, 1018, 1020, 1]);
    for (const id of [1002, 1013, 1018, 1020, 1]) {
      const [x, y, w, h] = places[id];
      const want = rectOf[id];
      assert.ok(Math.abs(x - want[0]) <= 1 && Math.abs(y - want[1]) <= 1 && Math.abs(w - want[2]) <= 1 && Math.abs(h - want[3]) <= 1,
        `control ${id} at ${[x, y, w, h]}, not ${want}`);
    }
    // The owner-drawn picture has the device pixels of 144 DPI: sharp on this screen.
    const picture = await control(page, 1018).locator('img').evaluate((img) => [img.naturalWidth, img.naturalHeight]);
    assert.deepEqual(picture, [225, 165]);
    // The static icon, drawn at 48 pixels for this DPI, fills its 32-pixel (96-DPI) rectangle.
    const icon = control(page, 1019).locator('img');
    await page.waitForFunction(() => document.querySelector('[data-ctrl-id="1019"] img').complete);
    assert.equal(await icon.evaluate((img) => img.naturalWidth), 48);
    assert.deepEqual(await icon.evaluate((img) => [img.getBoundingClientRect().width, img.getBoundingClientRect().height]), [32, 32]);
    await screenshot(page, 'gallery');
    await control(page, 1024).click();
    await page.getByRole('alertdialog').waitFor();
    await screenshot(page, 'gallery-message-box');
  } finally {
    await finish(g);
  }
});

test('a page that goes away cancels the dialog after the grace period', async () => {
  const program = await startProgram(gallery, ['--no-browser', '--wait', '20', '--grace', '200']);
  const page = await browsers[1].context.newPage();
  await openFront(page, program.url);
  await program.waitFor('ready');
  await page.close();
  await program.waitFor('result 2', 10000);
  assert.equal((await program.exited).code, 0);
});
