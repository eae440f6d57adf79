// The program's own part of every page script: the `pages`, `qv` and frame objects a script uses, and the four
// functions the program calls (__list, __option_list, __has_recognizer, __call). Evaluated before the game's script,
// in strict mode, in the same global.

const __pages = new Map();
const __options = new Map();
const __images = new Map();
let __recognizer = null;

const __not_async = (value, name) => {
  if (typeof value !== 'function') return;
  const tag = Object.prototype.toString.call(value);
  if (tag.includes('Async') || tag.includes('Generator')) {
    throw new Error(name + " can't be async: a page function returns its answer");
  }
};

const __switch_id = /^[a-z0-9_]{1,32}$/;

// A name or description as stored: a string unchanged, an object reduced to its string members, anything else "".
const __text_form = (v) => {
  if (typeof v === 'string') return v;
  if (v !== null && typeof v === 'object') {
    const out = {};
    for (const k of Object.keys(v)) {
      if (typeof v[k] === 'string') out[k] = v[k];
    }
    return out;
  }
  return '';
};

Object.defineProperty(globalThis, 'pages', {
  value: Object.freeze({
    image(name, png) {
      const key = __image_add(png ? String(png) : '');
      if (key === '') throw new Error('not a PNG picture: ' + name);
      __images.set(String(name), key);
    },
    recognize(fn) {
      if (typeof fn !== 'function') throw new Error('recognize needs a function');
      __not_async(fn, 'recognize');
      __recognizer = fn;
    },
    add(p) {
      if (!p || typeof p.id !== 'string' || p.id === '') throw new Error('a page needs an id');
      for (const m of ['present', 'read', 'reread', 'same', 'ended']) __not_async(p[m], p.id + '.' + m);
      __pages.set(p.id, p);
    },
    option(o) {
      if (!o || typeof o.id !== 'string' || !__switch_id.test(o.id)) {
        throw new Error('a switch needs an id (a-z, 0-9, _)');
      }
      const name = __text_form(o.name);
      __options.set(o.id, {
        id: o.id,
        name: name === '' ? o.id : name,
        about: __text_form(o.about),
        on: o.on !== false,
        inherits: typeof o.inherits === 'string' && __switch_id.test(o.inherits) ? o.inherits : '',
        replaces: typeof o.replaces === 'string' ? o.replaces : '',
      });
    },
  }),
  enumerable: true,
});

const __json = (v) => JSON.stringify(v === undefined ? {} : v);
const __parse = (s) => JSON.parse(s);

function __frame() {
  const w = __w();
  const h = __h();
  return Object.freeze({
    w,
    h,
    pixels: (r, o) => __parse(__pixels(JSON.stringify(r), __json(o))),
    profile: (r, o) => __parse(__profile(JSON.stringify(r), __json(o))),
    run: (r, o) => __run(JSON.stringify(r), __json(o)),
    mean: (r, o) => __mean(JSON.stringify(r), __json(o)),
    blobs: (r, o) => __parse(__blobs(JSON.stringify(r), __json(o))),
    ocr: (r, o) => __parse(__ocr(JSON.stringify(r), __json(o))),
    icon: (r, threshold) => {
      const a = __icon(JSON.stringify(r), threshold === null || threshold === undefined ? 140 : threshold);
      return a === '' || a === undefined ? null : a;
    },
    gameIconAt: (r) => __game_icon_at(JSON.stringify(r)),
    gameIconScores: (r) => __parse(__game_icon_scores(JSON.stringify(r))),
    runs: (r, o) => __parse(__runs(JSON.stringify(r), __json(o))),
    median: (r, o) => __parse(__median(JSON.stringify(r), __json(o))),
    contrast: (r, against, share) =>
      __parse(__contrast(JSON.stringify(r), JSON.stringify(against),
                         share === null || share === undefined ? 0.125 : share)),
    letterHeight: (r) => __letter_height(JSON.stringify(r)),
    sig: (r) => __sig(JSON.stringify(r)),
    find: (r, name, o) => {
      const key = __images.get(String(name));
      return __parse(__find(JSON.stringify(r), key === undefined ? '' : key, __json(o)));
    },
    same: (r, sig) => __same(JSON.stringify(r), sig ? String(sig) : ''),
    box: (x, y, bw, bh) => ({ x: x / w, y: y / h, w: bw / w, h: bh / h }),
  });
}

Object.defineProperty(globalThis, 'qv', {
  value: Object.freeze({
    letters: (s) => __letters(String(s)),
    lang: () => __lang(),
    gameIcon: (name) => __game_icon(String(name)),
    similar: (a, b) => __similar(String(a), String(b)),
    buttonWord: (read) => __parse(__button_word(String(read))),
    tabWord: (read) => __parse(__tab_word(String(read))),
    menuItemWord: (read) => __parse(__menu_item_word(String(read))),
    fixContractions: (s) => __fix_contractions(String(s)),
    on: (id) => __switch_on(String(id)),
  }),
  enumerable: true,
});

const __thenable = (v) => (typeof v === 'object' || typeof v === 'function') && v !== null &&
                          typeof v.then === 'function';

// The functions the program calls, read-only so that a page script cannot replace them.
{
  const host = {
    __list() {
      const out = [];
      for (const p of __pages.values()) {
        const hold = p.hold;
        out.push({
          id: p.id,
          option: p.option ? p.option : '',
          any_of: Array.isArray(p.anyOf) ? p.anyOf.filter((x) => typeof x === 'string') : [],
          hold_ms: (hold && hold.ms) || 0,
          end_when_dark: !!(hold && hold.endWhenDark),
          reread_ms: (hold && hold.rereadMs) || 0,
          follow: (hold && hold.follow) || '',
          content: (hold && hold.content) || null,
          buttons: (hold && hold.buttons) || null,
          alongside: !!p.alongside,
        });
      }
      return JSON.stringify(out);
    },
    __option_list() {
      return JSON.stringify([...__options.values()]);
    },
    __has_recognizer() {
      return __recognizer !== null;
    },
    __call(id, name, arg) {
      if (id === '' && name === 'recognize') {
        if (__recognizer === null) return 'null';
        const answer = __recognizer(__frame());
        if (__thenable(answer)) throw new Error('recognize.recognize returned a promise');
        return JSON.stringify(!!answer);
      }
      const p = __pages.get(id);
      if (!p || typeof p[name] !== 'function') return 'null';
      const answer = p[name](__frame(), JSON.parse(arg));
      if (__thenable(answer)) throw new Error((id === '' ? 'recognize' : id) + '.' + name + ' returned a promise');
      if ((name === 'read' || name === 'reread') &&
          (answer === null || typeof answer !== 'object' || Array.isArray(answer))) {
        return 'null';
      }
      const text = JSON.stringify(answer);
      return text === undefined ? 'null' : text;
    },
  };
  for (const [name, value] of Object.entries(host)) {
    Object.defineProperty(globalThis, name, { value, writable: false, configurable: false, enumerable: false });
  }
}
