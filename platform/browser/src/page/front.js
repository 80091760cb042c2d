// The page of the browser front: draws the program's windows as the server describes them (an
// event stream of window states) and sends what the person does back as small JSON actions.
// Rectangles arrive in device pixels of the program's DPI; CSS pixels are 96-DPI pixels.
'use strict';

(() => {
  // Style bits the page reads.
  const WS_TABSTOP = 0x10000, WS_GROUP = 0x20000, WS_SYSMENU = 0x80000, WS_CAPTION = 0xC00000;
  const WS_EX_CONTEXTHELP = 0x400;
  const BS_LEFTTEXT = 0x20, BS_MULTILINE = 0x2000, BS_TYPEMASK = 0xF;
  const BS_3STATE = 5, BS_AUTO3STATE = 6;
  const SS_TYPEMASK = 0x1F, SS_CENTER = 1, SS_RIGHT = 2, SS_SIMPLE = 0xB, SS_LEFTNOWORDWRAP = 0xC;
  const SS_NOPREFIX = 0x80, SS_NOTIFY = 0x100, SS_SUNKEN = 0x1000;
  const ES_CENTER = 1, ES_RIGHT = 2, ES_MULTILINE = 4, ES_PASSWORD = 0x20, ES_WANTRETURN = 0x1000, ES_NUMBER = 0x2000;
  const UDS_HORZ = 0x40, UDS_ARROWKEYS = 0x20;
  const TBS_AUTOTICKS = 1, TBS_VERT = 2, TBS_NOTICKS = 0x10, SBS_VERT = 1, PBS_VERTICAL = 4;
  const LVS_TYPEMASK = 3, LVS_ICON = 0;
  const MB_ICONMASK = 0xF0;
  // Virtual keys.
  const VK = {
    Backspace: 8, Tab: 9, Enter: 13, Escape: 27, ' ': 32, PageUp: 33, PageDown: 34, End: 35, Home: 36,
    ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40, Delete: 46, F1: 0x70, F4: 0x73, ContextMenu: 0x5D,
  };
  const SB_LINEUP = 0, SB_LINEDOWN = 1, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_ENDSCROLL = 8;

  const desk = document.getElementById('desk');
  const windows = new Map();   // id -> window state (JSON from the server)
  const views = new Map();     // id -> view {el, kind, focusEl, ...}
  let dpi = 96;
  let scale = 1;               // CSS pixels per device pixel
  let whatsThis = false;       // the caption's help button was pressed: the next click asks for help
  let everShown = false;

  const px = (v) => `${v * scale}px`;
  const childrenOf = (id) => [...windows.values()].filter((w) => w.parent === id).sort((a, b) => a.z - b.z);

  // ---------------------------------------------------------------------------------------------
  // Actions: one at a time, in the order the person made them.
  let chain = Promise.resolve();
  const pending = new Map();   // window id -> actions whose outcome the page has not seen yet
  let seenSeq = 0;             // the journal position the page has drawn
  let settling = [];           // {id, seq}: actions done, their changes not yet arrived

  function release(id) {
    const left = (pending.get(id) ?? 1) - 1;
    if (left > 0) pending.set(id, left); else pending.delete(id);
    if (left <= 0) schedule();
  }

  // An action counts as on its way until the event stream has brought the journal position
  // that the server reported after it (so the page never draws a state from before it).
  function act(action) {
    const id = action.id;
    const target = views.get(id)?.focusEl;
    if (target && action.kind !== 'type') target._typedLast = false;
    pending.set(id, (pending.get(id) ?? 0) + 1);
    const run = async () => {
      let answer = { ok: false };
      try {
        const r = await fetch('action', {
          method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(action),
        });
        if (r.ok) answer = await r.json();
      } catch { /* the event stream reports a lost connection */ }
      if (typeof answer.seq === 'number' && answer.seq > seenSeq) settling.push({ id, seq: answer.seq });
      else release(id);
      return answer;
    };
    const p = chain.then(run);
    chain = p.catch(() => {});
    return p;
  }

  // ---------------------------------------------------------------------------------------------
  // Text helpers.

  // A control text with its mnemonic: "&Copies" shows "Copies" with C underlined; "&&" is "&".
  function setMnemonicText(el, text, noPrefix) {
    if (el._text === text && el._noPrefix === noPrefix) return;
    el._text = text;
    el._noPrefix = noPrefix;
    el.textContent = '';
    if (noPrefix || !text.includes('&')) {
      el.textContent = text;
      return;
    }
    let plain = '';
    for (let i = 0; i < text.length; ++i) {
      const c = text[i];
      if (c === '&' && i + 1 < text.length) {
        if (text[i + 1] === '&') { plain += '&'; ++i; continue; }
        if (plain) el.append(plain);
        plain = '';
        const u = document.createElement('u');
        u.textContent = text[i + 1];
        el.append(u);
        ++i;
        continue;
      }
      plain += c;
    }
    if (plain) el.append(plain);
  }
  const plainText = (text) => text.replace(/&(.)/g, '$1');

  function set(el, prop, value) { if (el[prop] !== value) el[prop] = value; }
  function setAttr(el, name, value) {
    if (value === null || value === undefined || value === false) {
      if (el.hasAttribute(name)) el.removeAttribute(name);
    } else if (el.getAttribute(name) !== String(value)) {
      el.setAttribute(name, value === true ? '' : String(value));
    }
  }
  function make(tag, cls, attrs = {}) {
    const el = document.createElement(tag);
    if (cls) el.className = cls;
    for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
    return el;
  }
  function place(el, rect) {
    const [x, y, w, h] = rect;
    const s = el.style;
    const l = px(x), t = px(y), wd = px(w), ht = px(h);
    if (s.left !== l) s.left = l;
    if (s.top !== t) s.top = t;
    if (s.width !== wd) s.width = wd;
    if (s.height !== ht) s.height = ht;
  }
  function imageUrl(kind, handle, version) {
    return handle ? `${kind}/${handle}${version !== undefined ? `?v=${version}` : ''}` : '';
  }
  function setImage(img, url) {
    if (img._url === url) return;
    img._url = url;
    if (url) img.src = url; else img.removeAttribute('src');
    img.hidden = !url;
  }
  function itemIcon(w, item) {
    const img = make('img', 'tlx-itemicon', { alt: '' });
    const handle = item.image >= 0 ? w.images[item.image] : '';
    setImage(img, imageUrl('icon', handle));
    return img;
  }

  // ---------------------------------------------------------------------------------------------
  // Controls. Each kind makes its element once and updates it from the window state.

  const kinds = {};

  kinds.button = {
    make(w) {
      const el = make('button', 'tlx-ctl tlx-button', { type: 'button' });
      el.addEventListener('click', (e) => { e.preventDefault(); clickControl(w.id); });
      return { el, focusEl: el };
    },
    update(v, w) {
      setMnemonicText(v.el, w.text, false);
      v.el.classList.toggle('tlx-default', w.def);
      v.el.classList.toggle('tlx-pushed', w.pushed);
      v.el.classList.toggle('tlx-multiline', !!(w.style & BS_MULTILINE));
    },
  };

  function makeToggle(type) {
    return {
      make(w) {
        const el = make('label', `tlx-ctl tlx-${type}`);
        const input = make('input', '', { type: type === 'check' ? 'checkbox' : 'radio' });
        const span = make('span');
        el.append(input, span);
        input.addEventListener('click', (e) => {
          // The program decides what the box shows; its answer comes back as a change.
          e.preventDefault();
          clickControl(w.id);
        });
        return { el, focusEl: input, span, input };
      },
      update(v, w) {
        setMnemonicText(v.span, w.text, false);
        set(v.input, 'checked', w.checked === 1);
        const tri = (w.style & BS_TYPEMASK) === BS_3STATE || (w.style & BS_TYPEMASK) === BS_AUTO3STATE;
        set(v.input, 'indeterminate', tri && w.checked === 2);
        v.el.classList.toggle('tlx-lefttext', !!(w.style & BS_LEFTTEXT));
        v.el.classList.toggle('tlx-multiline', !!(w.style & BS_MULTILINE));
      },
    };
  }
  kinds.check = makeToggle('check');
  kinds.radio = makeToggle('radio');

  kinds.group = {
    make() {
      const el = make('fieldset', 'tlx-ctl tlx-group');
      const legend = make('legend');
      el.append(legend);
      return { el, legend };
    },
    update(v, w) {
      setMnemonicText(v.legend, w.text, false);
      v.legend.hidden = !w.text;
    },
  };

  kinds.ownerdraw = {
    make(w) {
      const el = make('button', 'tlx-ctl tlx-ownerdraw', { type: 'button' });
      const img = make('img', '', { alt: '' });
      el.append(img);
      el.addEventListener('click', (e) => { e.preventDefault(); clickControl(w.id); });
      return { el, focusEl: el, img };
    },
    update(v, w) {
      setImage(v.img, w.picture !== null ? imageUrl('picture', w.id, w.picture) : '');
      setAttr(v.el, 'aria-label', plainText(w.text) || null);
    },
  };

  kinds.picture = {
    make() {
      const el = make('div', 'tlx-ctl tlx-picture');
      const img = make('img', '', { alt: '' });
      el.append(img);
      return { el, img };
    },
    update(v, w) {
      setImage(v.img, w.picture !== null ? imageUrl('picture', w.id, w.picture) : '');
    },
  };

  // An icon or bitmap at its own size in device pixels (a static shows it from its corner).
  function naturalSize(img) {
    img.addEventListener('load', () => {
      img.style.width = `${img.naturalWidth * scale}px`;
      img.style.height = `${img.naturalHeight * scale}px`;
    });
    return img;
  }

  kinds.icon = {
    make() {
      const el = make('div', 'tlx-ctl tlx-icon');
      const img = naturalSize(make('img', '', { alt: '' }));
      el.append(img);
      return { el, img };
    },
    update(v, w) { setImage(v.img, imageUrl('icon', w.images[0] ?? '')); },
  };

  kinds.bitmap = {
    make() {
      const el = make('div', 'tlx-ctl tlx-bitmap');
      const img = naturalSize(make('img', '', { alt: '' }));
      el.append(img);
      return { el, img };
    },
    update(v, w) { setImage(v.img, imageUrl('bitmap', w.bitmap)); },
  };

  kinds.label = {
    make(w) {
      const el = make('label', 'tlx-ctl tlx-label');
      el.addEventListener('click', () => { if (w.style & SS_NOTIFY) clickControl(w.id); });
      return { el };
    },
    update(v, w) {
      setMnemonicText(v.el, w.text, !!(w.style & SS_NOPREFIX));
      const type = w.style & SS_TYPEMASK;
      v.el.classList.toggle('tlx-center', type === SS_CENTER);
      v.el.classList.toggle('tlx-right', type === SS_RIGHT);
      v.el.classList.toggle('tlx-nowrap', type === SS_SIMPLE || type === SS_LEFTNOWORDWRAP);
      v.el.classList.toggle('tlx-sunken', !!(w.style & SS_SUNKEN));
    },
  };

  kinds.frame = {
    make() { return { el: make('div', 'tlx-ctl tlx-frame') }; },
    update(v, w) {
      const cls = ['', '', '', '', 'tlx-fill-black', 'tlx-fill-gray', 'tlx-fill-white', 'tlx-black', 'tlx-gray', 'tlx-white'];
      v.el.className = `tlx-ctl tlx-frame ${cls[w.style & SS_TYPEMASK] ?? ''}`;
    },
  };

  kinds.etched = {
    make() { return { el: make('div', 'tlx-ctl tlx-etched') }; },
    update(v, w) {
      const type = w.style & SS_TYPEMASK;
      v.el.classList.toggle('tlx-vert', type === 0x11);
      v.el.classList.toggle('tlx-box', type === 0x12);
    },
  };

  // Edits: the browser edits the field; what changed goes to the program as the characters a
  // person types (or the whole text typed over when it is not a plain addition at the end), and
  // the program's text comes back (a filter may refuse characters).
  kinds.edit = {
    make(w) {
      const multi = !!(w.style & ES_MULTILINE);
      const el = multi ? make('textarea', 'tlx-ctl tlx-edit') : make('input', 'tlx-ctl tlx-edit', { type: 'text' });
      el.spellcheck = false;
      el.autocomplete = 'off';
      el.addEventListener('input', () => typed(w.id, el));
      return { el, focusEl: el };
    },
    update(v, w) {
      const el = v.el;
      if (!(w.style & ES_MULTILINE)) set(el, 'type', (w.style & ES_PASSWORD) ? 'password' : 'text');
      set(el, 'readOnly', w.readOnly);
      if (w.limit > 0 && w.limit < 0x7FFFFFFF) set(el, 'maxLength', w.limit); else if (el.maxLength !== -1) el.removeAttribute('maxlength');
      set(el, 'inputMode', (w.style & ES_NUMBER) ? 'numeric' : 'text');
      el.classList.toggle('tlx-center', (w.style & 3) === ES_CENTER);
      el.classList.toggle('tlx-right', (w.style & 3) === ES_RIGHT);
      // While the person's typing is on its way, the field keeps what they typed, and the next
      // keystroke is measured against what was sent (not against the program's older text).
      if (!pending.has(w.id)) {
        if (el.value !== w.text) {
          const focused = document.activeElement === el;
          const fromEnd = el.value.length - (el.selectionEnd ?? el.value.length);
          el.value = w.text;
          if (focused) {
            const at = Math.max(0, w.text.length - fromEnd);
            el.setSelectionRange(at, at);
          }
        }
        el._sent = undefined;
      }
    },
  };

  function typed(id, el) {
    const w = windows.get(id);
    if (!w) return;
    const before = el._sent ?? w.text;
    const now = el.value;
    el._sent = now;
    // The program's caret is at the end when our own typing, still on its way, put it there, or
    // when it says so and nothing else is on its way (a click into the field may select it all).
    const atEnd = (el._typedLast && pending.has(id)) ||
      (!pending.has(id) && w.selStart === w.text.length && w.selEnd === w.text.length);
    el._typedLast = true;
    if (atEnd && now.length > before.length && now.startsWith(before)) {
      act({ kind: 'type', id, text: now.slice(before.length) });
    } else if (atEnd && now.length < before.length && before.startsWith(now)) {
      act({ kind: 'type', id, text: '\b'.repeat(before.length - now.length) });
    } else {
      act({ kind: 'type', id, text: now === '' ? '\b' : now, replace: true });
    }
  }

  // A spinner: its two arrows step the value; the edit beside it is its buddy.
  kinds.spinner = {
    make(w) {
      const el = make('div', 'tlx-ctl tlx-spin');
      const up = make('button', '', { type: 'button', tabindex: '-1', 'aria-label': 'Increase' });
      const down = make('button', '', { type: 'button', tabindex: '-1', 'aria-label': 'Decrease' });
      up.textContent = '\u25B2';
      down.textContent = '\u25BC';
      el.append(up, down);
      const step = (code) => (e) => {
        e.preventDefault();
        const s = windows.get(w.id);
        act({ kind: 'scroll', id: w.id, code, pos: s ? s.pos : 0 });
      };
      up.addEventListener('click', step(SB_LINEUP));
      down.addEventListener('click', step(SB_LINEDOWN));
      return { el, up, down };
    },
    update(v, w) {
      const horz = !!(w.style & UDS_HORZ);
      v.el.classList.toggle('tlx-horz', horz);
      v.up.textContent = horz ? '\u25B6' : '\u25B2';
      v.down.textContent = horz ? '\u25C0' : '\u25BC';
      // Move the arrows only when their order changes: moving a button between the press and the
      // release of a click would lose the click.
      const [first, second] = horz ? [v.down, v.up] : [v.up, v.down];
      if (v.el.firstChild !== first || v.el.lastChild !== second) v.el.append(first, second);
      set(v.up, 'disabled', !w.enabled);
      set(v.down, 'disabled', !w.enabled);
      const buddy = w.buddy && views.get(w.buddy);
      if (buddy && buddy.focusEl) {
        setAttr(buddy.focusEl, 'role', 'spinbutton');
        setAttr(buddy.focusEl, 'aria-valuemin', Math.min(w.min, w.max));
        setAttr(buddy.focusEl, 'aria-valuemax', Math.max(w.min, w.max));
        setAttr(buddy.focusEl, 'aria-valuenow', w.pos);
      }
    },
  };

  kinds.select = {
    make(w) {
      const el = make('select', 'tlx-ctl tlx-select');
      el.addEventListener('change', () => {
        act({ kind: 'select', id: w.id, index: el.selectedIndex });
      });
      return { el, focusEl: el };
    },
    update(v, w) {
      const el = v.el;
      const texts = w.items.map((i) => i.text);
      if (!el._texts || el._texts.length !== texts.length || el._texts.some((t, i) => t !== texts[i])) {
        el._texts = texts;
        el.replaceChildren(...texts.map((t) => { const o = make('option'); o.textContent = t; return o; }));
      }
      if (!pending.has(w.id)) set(el, 'selectedIndex', w.sel);
    },
  };

  // A combo box with icons: a field that shows the chosen entry and opens a list of entries with
  // their icons. The list is the program's: opening, hovering and choosing go to it.
  let openCombo = null;
  kinds.iconcombo = {
    make(w) {
      const el = make('div', 'tlx-ctl tlx-iconcombo', {
        role: 'combobox', tabindex: '0', 'aria-haspopup': 'listbox', 'aria-expanded': 'false',
      });
      const icon = make('img', 'tlx-itemicon', { alt: '' });
      const value = make('span', 'tlx-value');
      const arrow = make('span', 'tlx-arrow', { 'aria-hidden': 'true' });
      arrow.textContent = '\u25BC';
      const list = make('ul', 'tlx-popup', { role: 'listbox', id: `l-${w.id}` });
      list.hidden = true;
      el.setAttribute('aria-controls', list.id);
      el.append(icon, value, arrow, list);
      el.addEventListener('mousedown', (e) => {
        if (e.button !== 0 || list.contains(e.target)) return;
        e.preventDefault();
        el.focus();
        comboOpen(w.id, !comboIsOpen(w.id));
      });
      el.addEventListener('keydown', (e) => comboKey(w.id, e));
      list.addEventListener('mouseover', (e) => {
        const li = e.target.closest('[role=option]');
        if (!li) return;
        const index = Number(li.dataset.index);
        const v = views.get(w.id);
        if (v && v.hot !== index) {
          v.hot = index;
          markHot(v);
          act({ kind: 'hover', id: w.id, item: index });
        }
      });
      list.addEventListener('mousedown', (e) => e.preventDefault());
      list.addEventListener('click', (e) => {
        const li = e.target.closest('[role=option]');
        if (li) comboChoose(w.id, Number(li.dataset.index));
      });
      return { el, focusEl: el, icon, value, list, open: false, hot: -1 };
    },
    update(v, w0) {
      const inner = innerCombo(w0);
      const w = comboState(w0.id);
      const current = w.items[w.sel];
      v.value.textContent = current ? current.text : '';
      setImage(v.icon, current && current.image >= 0 ? imageUrl('icon', w.images[current.image] ?? '') : '');
      v.icon.hidden = false;
      v.icon.style.visibility = current && current.image >= 0 ? 'visible' : 'hidden';
      const key = JSON.stringify([w.items.map((i) => [i.text, i.image]), w.images]);
      if (v.list._key !== key) {
        v.list._key = key;
        v.list.replaceChildren(...w.items.map((item, index) => {
          const li = make('li', '', { role: 'option', id: `o-${w.id}-${index}` });
          li.dataset.index = index;
          li.append(itemIcon(w, item), document.createTextNode(item.text));
          return li;
        }));
      }
      v.list.querySelectorAll('[role=option]').forEach((li, i) => setAttr(li, 'aria-selected', String(i === w.sel)));
      // The program opens and closes its list too (and says so in `dropped`); while the
      // person's actions are on their way, the page's own state is the newer one.
      if (v.dropped !== w.dropped && !pending.has(w.id) && !(inner && pending.has(inner.id))) {
        v.dropped = w.dropped;
        showComboList(v, w, w.dropped);
      }
      if (w.dropped && w.hot >= 0 && !pending.has(w.id) && v.hot !== w.hot) { v.hot = w.hot; markHot(v); }
    },
  };
  kinds.combo = kinds.select;

  // The combo box inside a combo box with icons says what is chosen and whether its list is open.
  function innerCombo(w) {
    return w && w.props.combo ? windows.get(BigInt(w.props.combo).toString(16)) ?? null : null;
  }
  function comboState(id) {
    const w = windows.get(id);
    const inner = innerCombo(w);
    return inner ? { ...w, sel: inner.sel, dropped: inner.dropped, hot: inner.hot } : w;
  }
  function comboIsOpen(id) { const v = views.get(id); return !!(v && v.open); }
  function markHot(v) {
    v.list.querySelectorAll('[role=option]').forEach((li, i) => li.classList.toggle('tlx-hot', i === v.hot));
    const hot = v.list.children[v.hot];
    setAttr(v.el, 'aria-activedescendant', hot ? hot.id : null);
    if (hot && v.open) hot.scrollIntoView({ block: 'nearest' });
  }
  function showComboList(v, w, open) {
    v.open = open;
    v.list.hidden = !open;
    v.el.setAttribute('aria-expanded', String(open));
    if (open) {
      openCombo = w.id;
      const r = v.el.getBoundingClientRect();
      const rows = Math.max(1, Math.min(w.items.length, 12));
      v.list.style.position = 'fixed';
      v.list.style.left = `${r.left}px`;
      v.list.style.top = `${r.bottom}px`;
      v.list.style.minWidth = `${r.width}px`;
      v.list.style.maxHeight = `${rows * 20 + 2}px`;
      v.hot = w.sel;
      markHot(v);
    } else if (openCombo === w.id) {
      openCombo = null;
    }
  }
  function comboOpen(id, open) {
    const v = views.get(id), w = comboState(id);
    if (!v || !w) return;
    showComboList(v, w, open);
    v.dropped = open;
    act({ kind: 'dropdown', id, open });
  }
  function comboChoose(id, index) {
    const v = views.get(id), w = comboState(id);
    if (!v || !w) return;
    showComboList(v, w, false);
    v.dropped = false;
    act({ kind: 'select', id, index });
    act({ kind: 'dropdown', id, open: false });
  }
  function comboKey(id, e) {
    const v = views.get(id), w = comboState(id);
    if (!v || !w) return;
    const last = w.items.length - 1;
    if (v.open) {
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        v.hot = Math.max(0, Math.min(last, (v.hot < 0 ? w.sel : v.hot) + (e.key === 'ArrowDown' ? 1 : -1)));
        markHot(v);
        act({ kind: 'hover', id, item: v.hot });
      } else if (e.key === 'Enter' || e.key === ' ') {
        comboChoose(id, v.hot >= 0 ? v.hot : w.sel);
      } else if (e.key === 'Escape' || (e.altKey && e.key === 'ArrowUp') || e.key === 'F4') {
        comboOpen(id, false);
      } else if (e.key === 'Tab') {
        comboOpen(id, false);
        return; // the dialog moves the focus on
      } else {
        return;
      }
    } else if ((e.altKey && e.key === 'ArrowDown') || e.key === 'F4') {
      comboOpen(id, true);
    } else if (['ArrowDown', 'ArrowUp', 'Home', 'End', 'PageDown', 'PageUp'].includes(e.key)) {
      // As on the desktop, the arrows of a closed list choose the next or previous entry.
      const to = { ArrowDown: w.sel + 1, ArrowUp: w.sel - 1, Home: 0, End: last, PageDown: w.sel + 8, PageUp: w.sel - 8 }[e.key];
      const index = Math.max(0, Math.min(last, to));
      if (index !== w.sel && last >= 0) act({ kind: 'select', id, index });
    } else {
      return;
    }
    e.preventDefault();
    e.stopPropagation();
  }

  // List boxes and list views: the program's items; clicking or the arrows choose one.
  function listKey(id, e) {
    const w = windows.get(id);
    if (!w) return;
    const last = w.items.length - 1;
    const cur = w.sel;
    const to = { ArrowDown: cur + 1, ArrowRight: cur + 1, ArrowUp: cur - 1, ArrowLeft: cur - 1, Home: 0, End: last, PageDown: cur + 8, PageUp: cur - 8 }[e.key];
    if (to === undefined) return;
    e.preventDefault();
    e.stopPropagation();
    const index = Math.max(0, Math.min(last, to));
    if (last >= 0 && index !== cur) act({ kind: 'select', id, index });
  }
  function makeList(kind) {
    return {
      make(w) {
        const el = make(kind === 'table' ? 'div' : 'ul', `tlx-ctl tlx-${kind}`, { tabindex: '0' });
        if (kind !== 'table') el.setAttribute('role', 'listbox');
        el.addEventListener('click', (e) => {
          const row = e.target.closest('[data-index]');
          if (row) act({ kind: 'select', id: w.id, index: Number(row.dataset.index) });
        });
        el.addEventListener('dblclick', () => act({ kind: 'dblclick', id: w.id }));
        el.addEventListener('keydown', (e) => listKey(w.id, e));
        return { el, focusEl: el };
      },
      update(v, w) {
        const key = JSON.stringify([w.items, w.columns, w.images, w.style & LVS_TYPEMASK]);
        if (v.key !== key) {
          v.key = key;
          if (kind === 'table') {
            const table = make('table', '', { role: 'grid' });
            const cols = w.columns.length ? w.columns : [{ text: '', width: w.rect[2] }];
            const colgroup = make('colgroup');
            for (const c of cols) { const col = make('col'); col.style.width = px(c.width); colgroup.append(col); }
            const head = make('tr');
            for (const c of cols) { const th = make('th', '', { scope: 'col' }); th.textContent = c.text; head.append(th); }
            const thead = make('thead');
            thead.hidden = w.props.header === '0';
            thead.append(head);
            const body = make('tbody');
            w.items.forEach((item, index) => {
              const tr = make('tr', '', { 'data-index': index });
              const first = make('td');
              if (item.image >= 0) first.append(itemIcon(w, item));
              first.append(document.createTextNode(item.text));
              tr.append(first);
              for (let c = 1; c < cols.length; ++c) { const td = make('td'); td.textContent = (item.sub ?? [])[c - 1] ?? ''; tr.append(td); }
              body.append(tr);
            });
            table.append(colgroup, thead, body);
            v.el.replaceChildren(table);
          } else {
            v.el.classList.toggle('tlx-large', kind === 'iconlist' && (w.style & LVS_TYPEMASK) === LVS_ICON);
            v.el.replaceChildren(...w.items.map((item, index) => {
              const li = make('li', '', { role: 'option', 'data-index': index, id: `o-${w.id}-${index}` });
              if (item.image >= 0 || kind === 'iconlist') li.append(itemIcon(w, item));
              li.append(document.createTextNode(item.text));
              return li;
            }));
          }
        }
        v.el.querySelectorAll('[data-index]').forEach((row, i) => {
          const item = w.items[i];
          setAttr(row, 'aria-selected', String(!!(item && (item.selected || i === w.sel))));
        });
        const current = v.el.querySelector(`[data-index="${w.sel}"]`);
        setAttr(v.el, 'aria-activedescendant', current && current.id ? current.id : null);
      },
    };
  }
  kinds.listbox = makeList('listbox');
  kinds.table = makeList('table');
  kinds.iconlist = makeList('iconlist');

  // Track bars and scroll bars: a range; moving it is the control's thumb dragged, let go.
  function makeRange(kind) {
    return {
      make(w) {
        const el = make('input', `tlx-ctl tlx-${kind}`, { type: 'range' });
        el.addEventListener('input', () => act({ kind: 'scroll', id: w.id, code: SB_THUMBTRACK, pos: Number(el.value) }));
        el.addEventListener('change', () => {
          act({ kind: 'scroll', id: w.id, code: SB_THUMBPOSITION, pos: Number(el.value) });
          act({ kind: 'scroll', id: w.id, code: SB_ENDSCROLL, pos: Number(el.value) });
        });
        return { el, focusEl: el };
      },
      update(v, w) {
        const vert = kind === 'trackbar' ? !!(w.style & TBS_VERT) : !!(w.style & SBS_VERT);
        v.el.classList.toggle('tlx-vert', vert);
        set(v.el, 'min', String(Math.min(w.min, w.max)));
        set(v.el, 'max', String(Math.max(w.min, w.max)));
        set(v.el, 'step', '1');
        // Tick marks at every position of a short horizontal range (the 11-pixel thumb's centre
        // runs from 5.5 pixels in to 5.5 pixels before the end).
        const span = Math.abs(w.max - w.min);
        const ticks = kind === 'trackbar' && !vert && (w.style & TBS_AUTOTICKS) && !(w.style & TBS_NOTICKS) &&
          span > 0 && span <= 10;
        v.el.classList.toggle('tlx-ticks', !!ticks);
        if (ticks) v.el.style.setProperty('--tick-step', `calc((100% - 11px) / ${span})`);
        if (!pending.has(w.id)) set(v.el, 'value', String(w.props.trackPos ?? w.pos));
      },
    };
  }
  kinds.trackbar = makeRange('trackbar');
  kinds.scrollbar = makeRange('scrollbar');

  kinds.progress = {
    make() { return { el: make('progress', 'tlx-ctl tlx-progress') }; },
    update(v, w) {
      const span = Math.max(1, w.max - w.min);
      if (w.props.marquee === '1') v.el.removeAttribute('value');
      else { set(v.el, 'max', span); set(v.el, 'value', Math.max(0, w.pos - w.min)); }
      v.el.classList.toggle('tlx-vert', !!(w.style & PBS_VERTICAL));
      if (w.props.barColor) v.el.style.accentColor = colorOf(w.props.barColor);
    },
  };

  kinds.tabs = {
    make(w) {
      const el = make('div', 'tlx-ctl tlx-tabs');
      const pane = make('div', 'tlx-pane');
      const strip = make('div', '', { role: 'tablist' });
      el.append(pane, strip);
      strip.addEventListener('click', (e) => {
        const tab = e.target.closest('[role=tab]');
        if (tab) act({ kind: 'select', id: w.id, index: Number(tab.dataset.index) });
      });
      strip.addEventListener('keydown', (e) => {
        const cur = windows.get(w.id);
        if (!cur) return;
        const delta = { ArrowRight: 1, ArrowLeft: -1 }[e.key];
        if (delta === undefined) return;
        e.preventDefault();
        e.stopPropagation();
        const n = cur.items.length;
        if (n > 0) act({ kind: 'select', id: w.id, index: (cur.sel + delta + n) % n });
      });
      return { el, pane, strip };
    },
    update(v, w) {
      const key = JSON.stringify([w.items.map((i) => [i.text, i.image]), w.images]);
      if (v.key !== key) {
        v.key = key;
        v.strip.replaceChildren(...w.items.map((item, index) => {
          const b = make('button', '', { type: 'button', role: 'tab', 'data-index': index });
          if (item.image >= 0) b.append(itemIcon(w, item));
          const span = make('span');
          setMnemonicText(span, item.text, false);
          b.append(span);
          return b;
        }));
      }
      [...v.strip.children].forEach((b, i) => {
        setAttr(b, 'aria-selected', String(i === w.sel));
        set(b, 'tabIndex', i === w.sel && (w.style & WS_TABSTOP) ? 0 : -1);
      });
      v.focusEl = v.strip.children[Math.max(0, w.sel)] ?? null;
      // The page area: what the control's display rectangle leaves below the strip.
      const d = (w.props.display ?? '').split(',').map(Number);
      const top = d.length === 4 && Number.isFinite(d[1]) ? Math.max(0, d[1] - Math.round(4 * dpi / 96)) : Math.round(24 * dpi / 96);
      v.pane.style.top = px(top);
    },
  };

  kinds.box = {
    make() { return { el: make('div', 'tlx-ctl tlx-box') }; },
    update(v, w) { v.el.textContent = w.text; },
  };
  kinds.dialog = {
    make() {
      const el = make('div', 'tlx-ctl tlx-dialog', { role: 'group' });
      return { el, client: el };
    },
    update(v, w) { setAttr(v.el, 'aria-label', w.text || null); },
  };

  const colorOf = (c) => (/^#[0-9A-Fa-f]{6}$/.test(c) ? c : null);

  // ---------------------------------------------------------------------------------------------
  // Top-level windows: dialogs and message boxes (the dialog element, modal while the program
  // runs its modal loop), tooltips, help pop-ups and menus.

  function makeTopLevel(w) {
    const el = make('dialog', 'tlx-window');
    const caption = make('div', 'tlx-caption');
    const title = make('span', 'tlx-title');
    const help = make('button', 'tlx-help', { type: 'button', 'aria-label': 'Help', title: "What's This?" });
    help.textContent = '?';
    const close = make('button', 'tlx-close', { type: 'button', 'aria-label': 'Close', title: 'Close' });
    close.textContent = '\u2715';
    caption.append(title, help, close);
    const client = make('div', 'tlx-client');
    el.append(caption, client);
    el.dataset.hwnd = w.id;
    // Esc is the program's: the browser must not close the element on its own.
    el.addEventListener('cancel', (e) => e.preventDefault());
    el.addEventListener('close', () => schedule());
    close.addEventListener('click', () => act({ kind: 'close', id: w.id }));
    help.addEventListener('click', () => {
      whatsThis = !whatsThis;
      document.body.classList.toggle('tlx-whatsthis', whatsThis);
    });
    return { el, caption, title, help, close, client, top: true };
  }

  function updateTopLevel(v, w) {
    const el = v.el;
    const [x, y, width, height] = w.rect;
    const [cx, cy, cw, ch] = w.client;
    // Keep the frame on the page even when the program put it beyond the browser's window.
    const vw = window.innerWidth, vh = window.innerHeight;
    const left = Math.max(0, Math.min(x * scale, vw - width * scale));
    const top = Math.max(0, Math.min(y * scale, vh - height * scale));
    el.style.left = `${left}px`;
    el.style.top = `${top}px`;
    el.style.width = px(width);
    el.style.height = px(height);
    const hasCaption = (w.style & WS_CAPTION) === WS_CAPTION;
    v.caption.hidden = !hasCaption;
    v.caption.style.height = px(Math.max(0, cy));
    v.title.textContent = w.text;
    v.help.hidden = !(w.exStyle & WS_EX_CONTEXTHELP);
    v.close.hidden = !(w.style & WS_SYSMENU);
    place(v.client, [cx - 1 / scale, cy - 1 / scale, cw, ch]);
    el.classList.toggle('tlx-inactive', !w.active);
    el.classList.toggle('tlx-msgbox', w.kind === 'messagebox');
    setAttr(el, 'aria-label', w.text || null);
    setAttr(el, 'role', w.kind === 'messagebox' ? 'alertdialog' : null);
    if (w.kind === 'messagebox') {
      // The box keeps room for its icon left of the text; the page draws the icon there.
      let icon = el.querySelector(':scope > .tlx-msgicon');
      const type = (w.box?.type ?? 0) & MB_ICONMASK;
      const names = { 0x10: ['tlx-error', '\u2715'], 0x20: ['tlx-question', '?'], 0x30: ['tlx-warning', '!'], 0x40: ['tlx-information', 'i'] };
      if (names[type]) {
        if (!icon) { icon = make('div', 'tlx-msgicon', { 'aria-hidden': 'true' }); el.append(icon); }
        icon.className = `tlx-msgicon ${names[type][0]}`;
        icon.textContent = names[type][1];
        icon.style.left = px(cx + Math.round(12 * dpi / 96) - 1 / scale);
        icon.style.top = px(cy + Math.round(12 * dpi / 96) - 1 / scale);
      } else if (icon) {
        icon.remove();
      }
    }
    const shown = w.visible && !w.minimized;
    const modal = w.modal || w.kind === 'messagebox';
    if (!shown) {
      if (el.open) el.close();
    } else if (!el.open) {
      if (modal) el.showModal(); else el.show();
    } else if (modal !== el.matches(':modal')) {
      el.close();
      if (modal) el.showModal(); else el.show();
    }
    if (w.alpha < 255) el.style.opacity = String(w.alpha / 255); else el.style.opacity = '';
  }

  // The element that receives floating things (tooltips, menus, pop-ups, lists): the topmost
  // modal dialog, so that they stay usable over it, else the desk.
  function floatingHost() {
    const modals = [...document.querySelectorAll('dialog.tlx-window')].filter((d) => d.matches(':modal'));
    return modals.length ? modals[modals.length - 1] : desk;
  }

  function updateTooltip(v, w) {
    const el = v.el;
    const shown = w.visible && w.tipVisible && w.tip !== '';
    el.hidden = !shown;
    if (!shown) return;
    el.textContent = w.tip;
    el.style.left = px(w.rect[0]);
    el.style.top = px(w.rect[1]);
    el.style.color = colorOf(w.props.textColor) ?? '';
    el.style.background = colorOf(w.props.backColor) ?? '';
    const max = Number(w.props.maxWidth ?? -1);
    el.style.maxWidth = max > 0 ? px(max) : '';
    el.style.minWidth = px(w.rect[2]);
  }

  function updateMenu(v, w) {
    const key = JSON.stringify(w.items);
    if (v.key !== key) {
      v.key = key;
      v.el.replaceChildren(...w.items.map((item) => {
        if (!item.id && !item.text.trim()) return make('li', '', { role: 'separator' });
        const li = make('li', '', { role: 'menuitem', tabindex: '-1' });
        setMnemonicText(li, item.text, false);
        if (item.disabled || !item.id) li.setAttribute('aria-disabled', 'true');
        li.addEventListener('click', (e) => {
          e.stopPropagation();
          if (item.id && !item.disabled) act({ kind: 'menu', id: w.id, item: item.id });
        });
        return li;
      }));
    }
    v.el.hidden = !w.visible;
    v.el.style.left = px(w.rect[0]);
    v.el.style.top = px(w.rect[1]);
    const first = v.el.querySelector('[role=menuitem]:not([aria-disabled])');
    if (w.visible && first && !v.el.contains(document.activeElement)) first.focus({ preventScroll: true });
  }

  function updatePopup(v, w) {
    v.el.hidden = !w.visible;
    v.el.textContent = w.tip || w.text;
    v.el.style.left = px(w.rect[0]);
    v.el.style.top = px(w.rect[1]);
    v.el.style.minWidth = px(w.rect[2]);
    v.el.style.color = colorOf(w.props.textColor) ?? '';
    v.el.style.background = colorOf(w.props.backColor) ?? '';
  }

  // ---------------------------------------------------------------------------------------------
  // Rendering: the tree from the top-level windows down, each element updated in place.

  let scheduled = false;
  function schedule() {
    if (scheduled) return;
    scheduled = true;
    queueMicrotask(() => { scheduled = false; render(); });
  }

  const floatingKinds = { tooltip: 'div', menu: 'ul', popup: 'div' };

  function viewFor(w) {
    let v = views.get(w.id);
    if (v && v.kind === w.kind) return v;
    if (v) v.el.remove();
    if (w.parent === '' && floatingKinds[w.kind]) {
      const cls = { tooltip: 'tlx-tooltip', menu: 'tlx-menu', popup: 'tlx-helppopup' }[w.kind];
      const el = make(floatingKinds[w.kind], cls, w.kind === 'menu' ? { role: 'menu' } : w.kind === 'tooltip' ? { role: 'tooltip' } : { role: 'note' });
      el.dataset.hwnd = w.id;
      v = { el, floating: true };
    } else if (w.parent === '') {
      v = makeTopLevel(w);
    } else {
      const kind = kinds[w.kind] ?? kinds.box;
      v = kind.make(w);
      v.el.dataset.hwnd = w.id;
    }
    v.kind = w.kind;
    views.set(w.id, v);
    return v;
  }

  // Kinds whose child windows the page does not draw (the control draws them itself).
  const drawsOwnChildren = new Set(['select', 'combo', 'iconcombo', 'table', 'iconlist', 'listbox', 'spinner', 'trackbar', 'scrollbar']);

  function renderChildren(parentId, container) {
    const kids = childrenOf(parentId);
    let prev = null;
    for (const w of kids) {
      const v = viewFor(w);
      const el = v.el;
      if (el.parentNode !== container || (prev ? prev.nextSibling !== el : container.firstChild !== el)) {
        if (prev) prev.after(el); else container.prepend(el);
      }
      prev = el;
      updateChild(v, w);
      if (!drawsOwnChildren.has(w.kind)) renderChildren(w.id, v.client ?? el);
    }
  }

  function updateChild(v, w) {
    const el = v.el;
    el.hidden = !w.visible;
    el.dataset.ctrlId = String(w.ctl);
    place(el, w.rect);
    // First in the child list is on top.
    el.style.zIndex = w.kind === 'group' ? '0' : String(1000 - w.z);
    const kind = kinds[w.kind] ?? kinds.box;
    kind.update(v, w);
    const target = v.focusEl ?? el;
    if ('disabled' in target && target !== el) set(target, 'disabled', !w.enabled);
    if ('disabled' in el) set(el, 'disabled', !w.enabled);
    el.classList.toggle('tlx-disabled', !w.enabled);
    if (!('disabled' in target)) setAttr(target, 'aria-disabled', w.enabled ? null : 'true');
    if (v.focusEl && w.kind !== 'tabs') {
      v.focusEl.id = `h-${w.id}`;
      set(v.focusEl, 'tabIndex', (w.style & WS_TABSTOP) ? 0 : -1);
    }
    if (w.kind === 'dialog' && !w.enabled) setAttr(el, 'inert', true); else if (w.kind === 'dialog') setAttr(el, 'inert', null);
  }

  // A label names the control that follows it, as a dialog's mnemonic label names the next
  // control in tab order.
  const labelable = ['INPUT', 'SELECT', 'TEXTAREA', 'BUTTON', 'PROGRESS'];
  // Controls without a text of their own (a button or check box has its own).
  const named = new Set(['edit', 'select', 'combo', 'iconcombo', 'listbox', 'table', 'iconlist', 'trackbar', 'scrollbar', 'progress', 'ownerdraw']);
  function tieLabels() {
    for (const w of windows.values()) {
      if (w.kind !== 'label') continue;
      const v = views.get(w.id);
      if (!v) continue;
      const siblings = childrenOf(w.parent);
      const next = siblings[siblings.indexOf(w) + 1];
      v.el.id = `t-${w.id}`;
      const nv = next && named.has(next.kind) && !(next.kind === 'ownerdraw' && next.text) ? views.get(next.id) : null;
      const target = nv ? (nv.focusEl ?? nv.el) : null;
      if (target && labelable.includes(target.tagName)) {
        if (!target.id) target.id = `h-${next.id}`;
        set(v.el, 'htmlFor', target.id);
      } else {
        v.el.removeAttribute('for');
        if (target) setAttr(target, 'aria-labelledby', v.el.id);
      }
    }
  }

  function render() {
    scale = 96 / dpi;
    // Windows that are gone.
    for (const [id, v] of views) {
      if (!windows.has(id)) {
        if (v.el.tagName === 'DIALOG' && v.el.open) v.el.close();
        v.el.remove();
        views.delete(id);
      }
    }
    const tops = [...windows.values()].filter((w) => w.parent === '');
    for (const w of tops) {
      if (w.kind === 'droplist') continue; // a combo box draws its own open list
      const v = viewFor(w);
      if (v.floating) {
        const host = floatingHost();
        if (v.el.parentNode !== host) host.append(v.el);
        if (w.kind === 'tooltip') updateTooltip(v, w);
        else if (w.kind === 'menu') updateMenu(v, w);
        else updatePopup(v, w);
        continue;
      }
      if (v.el.parentNode !== desk) desk.append(v.el);
      updateTopLevel(v, w);
      renderChildren(w.id, v.client);
    }
    // Floating things go last so that they lie over the dialogs.
    for (const w of tops) {
      const v = views.get(w.id);
      if (v && v.floating) {
        const host = floatingHost();
        if (v.el.parentNode !== host || v.el.nextSibling) host.append(v.el);
      }
    }
    // An open list of ours goes with its combo box's dialog.
    if (openCombo) {
      const v = views.get(openCombo);
      if (!v || !windows.get(openCombo)?.visible) openCombo = null;
    }
    tieLabels();
    syncFocus();
    const visibleTops = tops.filter((w) => w.visible && !['tooltip', 'droplist'].includes(w.kind));
    if (visibleTops.length) everShown = true;
    document.getElementById('gone').hidden = !(everShown && visibleTops.length === 0);
    document.body.dataset.ready = '1';
  }

  // ---------------------------------------------------------------------------------------------
  // Focus: the program's focus is shown in the page, and the person's moves are told to it.

  let shownFocus = '';   // the window whose element the page last focused for the program
  function focusTargetOf(id) {
    // The focus may be on a window the page does not draw (the edit inside a combo box): show it
    // on the nearest drawn ancestor.
    for (let cur = windows.get(id); cur; cur = windows.get(cur.parent)) {
      const v = views.get(cur.id);
      if (v && (v.focusEl || v.top)) return { id: cur.id, el: v.focusEl ?? null };
    }
    return null;
  }
  function syncFocus() {
    // While the person's actions are on their way, the page's focus is the newer one.
    if (pending.size) return;
    const focused = [...windows.values()].find((w) => w.focused);
    const t = focused ? focusTargetOf(focused.id) : null;
    const id = t ? t.id : '';
    if (id === shownFocus) return;
    shownFocus = id;
    if (t && t.el && document.activeElement !== t.el && t.el.isConnected) t.el.focus({ preventScroll: true });
  }
  function hwndOf(el) {
    const host = el && el.closest ? el.closest('[data-hwnd]') : null;
    return host ? host.dataset.hwnd : '';
  }
  document.addEventListener('focusin', (e) => {
    const id = hwndOf(e.target);
    const w = windows.get(id);
    if (!w || w.parent === '' || !views.get(id)?.focusEl) return;
    if (id === shownFocus) return;
    shownFocus = id;
    act({ kind: 'focus', id });
  });

  function clickControl(id) {
    if (whatsThis) return;
    act({ kind: 'click', id });
  }

  // ---------------------------------------------------------------------------------------------
  // Keyboard: the dialog's keys (Tab, arrows in groups, Enter, Esc, F1) go to the program's
  // dialog manager, which moves the focus, presses the default button or cancels.

  function focusedControl() {
    const id = hwndOf(document.activeElement);
    const w = windows.get(id);
    return w && w.parent !== '' ? w : null;
  }
  function activeTopLevel() {
    const modals = [...document.querySelectorAll('dialog.tlx-window')].filter((d) => d.matches(':modal'));
    const el = modals.length ? modals[modals.length - 1] : null;
    const id = el ? el.dataset.hwnd : ([...windows.values()].find((w) => w.parent === '' && w.active && w.visible)?.id ?? '');
    return id;
  }
  const openMenu = () => [...windows.values()].find((w) => w.kind === 'menu' && w.visible);
  const openPopup = () => [...windows.values()].find((w) => w.kind === 'popup' && w.visible);

  document.addEventListener('keydown', (e) => {
    const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0);
    const menu = openMenu();
    if (menu) {
      if (e.key === 'Escape') act({ kind: 'key', id: menu.id, key: VK.Escape });
      else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        const items = [...views.get(menu.id).el.querySelectorAll('[role=menuitem]:not([aria-disabled])')];
        const at = items.indexOf(document.activeElement);
        const next = items[(at + (e.key === 'ArrowDown' ? 1 : -1) + items.length) % items.length];
        if (next) next.focus();
      } else if (e.key === 'Enter' || e.key === ' ') document.activeElement?.click();
      e.preventDefault();
      return;
    }
    const popup = openPopup();
    if (popup) {
      act({ kind: 'close', id: popup.id });
      e.preventDefault();
      return;
    }
    const w = focusedControl();
    // Keys go to the window that has the program's focus when it is the control's own or one
    // inside it (the list of a combo box with icons), else to the control.
    let target = w ? w.id : activeTopLevel();
    const focused = [...windows.values()].find((f) => f.focused);
    if (w && focused) {
      for (let cur = focused; cur; cur = windows.get(cur.parent)) {
        if (cur.id === w.id) { target = focused.id; break; }
      }
    }
    if (!target) return;
    if (e.key === 'Tab') {
      e.preventDefault();
      act({ kind: 'key', id: target, key: VK.Tab, mods });
    } else if (e.key === 'Enter') {
      if (w && w.kind === 'edit' && (w.style & ES_MULTILINE) && (w.style & ES_WANTRETURN)) return;
      e.preventDefault();
      act({ kind: 'key', id: target, key: VK.Enter, mods });
    } else if (e.key === 'Escape') {
      e.preventDefault();
      act({ kind: 'key', id: target, key: VK.Escape, mods });
    } else if (e.key === 'F1') {
      e.preventDefault();
      act({ kind: 'help', id: target });
    } else if (e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey)) {
      e.preventDefault();
      act({ kind: 'contextmenu', id: target });
    } else if (e.key.startsWith('Arrow') && w && ['radio', 'check', 'button', 'ownerdraw'].includes(w.kind)) {
      e.preventDefault();
      act({ kind: 'key', id: target, key: VK[e.key], mods });
    } else if ((e.key === 'ArrowUp' || e.key === 'ArrowDown') && w && w.kind === 'edit') {
      // The arrows of an edit with a spinner step the spinner (when it takes them).
      const spinner = [...windows.values()].find((s) => s.kind === 'spinner' && s.buddy === w.id && (s.style & UDS_ARROWKEYS));
      if (spinner) {
        e.preventDefault();
        act({ kind: 'key', id: target, key: VK[e.key], mods });
      }
    } else if (e.altKey && /^[a-z0-9]$/i.test(e.key) && !e.ctrlKey) {
      e.preventDefault();
      act({ kind: 'key', id: target, key: e.key.toUpperCase().charCodeAt(0), mods });
    }
  });

  // The pointer over a control: its tooltip (the program's tooltip watches the mouse moves).
  let hovered = '';
  document.addEventListener('mouseover', (e) => {
    const id = hwndOf(e.target);
    const w = windows.get(id);
    if (!w || w.parent === '' || id === hovered) return;
    hovered = id;
    if (!['iconcombo'].includes(w.kind) || !comboIsOpen(id)) act({ kind: 'hover', id, item: -1 });
  });

  // The right button: the program's context menu for the control under the pointer.
  document.addEventListener('contextmenu', (e) => {
    const id = hwndOf(e.target);
    const w = windows.get(id);
    if (!w) return;
    e.preventDefault();
    act({ kind: 'contextmenu', id, x: Math.round(e.clientX / scale), y: Math.round(e.clientY / scale) });
  });

  // A click anywhere closes a help pop-up or an open menu; in what's-this mode it asks the
  // program for the help of the control clicked.
  document.addEventListener('mousedown', (e) => {
    const popup = openPopup();
    if (popup) act({ kind: 'close', id: popup.id });
    const menu = openMenu();
    if (menu && !views.get(menu.id)?.el.contains(e.target)) act({ kind: 'close', id: menu.id });
    if (openCombo && !views.get(openCombo)?.el.contains(e.target)) comboOpen(openCombo, false);
    if (whatsThis) {
      const id = hwndOf(e.target);
      const w = windows.get(id);
      if (w && w.parent !== '' && !e.target.closest('.tlx-caption')) {
        e.preventDefault();
        e.stopPropagation();
        whatsThis = false;
        document.body.classList.remove('tlx-whatsthis');
        act({ kind: 'help', id });
      }
    }
  }, true);

  // ---------------------------------------------------------------------------------------------
  // The event stream.

  function apply(msg, full) {
    if (full || msg.reset) {
      const live = new Set(msg.windows.map((w) => w.id));
      for (const id of [...windows.keys()]) if (!live.has(id)) windows.delete(id);
    }
    for (const w of msg.windows) windows.set(w.id, w);
    for (const id of msg.removed ?? []) windows.delete(id);
    if (typeof msg.seq === 'number') {
      seenSeq = full || msg.reset ? msg.seq : Math.max(seenSeq, msg.seq);
      const done = settling.filter((a) => a.seq <= seenSeq);
      settling = settling.filter((a) => a.seq > seenSeq);
      for (const a of done) release(a.id);
    }
    if (msg.dpi && msg.dpi !== dpi) {
      dpi = msg.dpi;
      // Sizes change everywhere: rebuild the elements at the new scale.
      for (const v of views.values()) if (v.el.tagName === 'DIALOG' && v.el.open) v.el.close();
      for (const v of views.values()) v.el.remove();
      views.clear();
    }
    render();
  }

  function connect() {
    const lost = document.getElementById('lost');
    const es = new EventSource('events');
    es.addEventListener('snapshot', (e) => { lost.hidden = true; apply(JSON.parse(e.data), true); });
    es.addEventListener('change', (e) => apply(JSON.parse(e.data), false));
    es.addEventListener('error', () => {
      lost.hidden = !document.getElementById('gone').hidden;
    });
  }

  async function hello() {
    const ratio = window.devicePixelRatio || 1;
    try {
      await fetch('hello', {
        method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ ratio, width: Math.round(window.innerWidth * ratio), height: Math.round(window.innerHeight * ratio) }),
      });
    } catch { /* the event stream reports a lost connection */ }
  }

  hello();
  connect();
})();
