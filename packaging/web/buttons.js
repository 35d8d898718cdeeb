// The result screen's keys as buttons, for a touch screen with no keyboard:
// Play is Space, Robot is Return, Faster is Up and Slower is Down. Each
// finger on a button is the key held down, sent to the game as the keyboard
// sends it, so that the game's own rules judge it (one step a press, the
// speed kept before the first rally, nothing but steering in a rally).
// They show on a touch screen: a coarse pointer, or from the first touch.
'use strict';
(function () {
  // What SDL's Emscripten backend reads of a key: code for the scancode (the
  // held keys), keyCode for the key (else the scancode's key), as a real
  // key's event has them.
  var KEYS = [['Play', ' ', 'Space', 32], ['Robot', 'Enter', 'Enter', 13],
              ['Faster', 'ArrowUp', 'ArrowUp', 38], ['Slower', 'ArrowDown', 'ArrowDown', 40]];
  var SIZE = 48, WIDE = 80, GAP = 8; // CSS pixels: a finger's target, and the room around it
  var PICTURE_W = 800, PICTURE_H = 600;

  var canvas = document.getElementById('canvas');
  var status = document.getElementById('status');
  var style = document.createElement('style');
  style.textContent =
    '#buttons { position: fixed; left: 0; top: 0; width: 0; height: 0; z-index: 1; }' +
    '#buttons[hidden] { display: none; }' +
    '#buttons button { position: fixed; box-sizing: border-box; margin: 0; padding: 0; ' +
    '  border: 2px solid rgba(255, 255, 255, 0.7); border-radius: 10px; ' +
    '  background: rgba(40, 40, 48, 0.6); color: #fff; font: bold 16px/1 sans-serif; ' +
    '  touch-action: none; user-select: none; -webkit-user-select: none; ' +
    '  -webkit-touch-callout: none; -webkit-tap-highlight-color: transparent; outline: none; }' +
    '#buttons button.held { background: rgba(255, 255, 255, 0.35); }' +
    '#buttons button.narrow { font-size: 12px; }' +
    // Over the picture the paddles may pass under them.
    '#buttons.over button { background: rgba(40, 40, 48, 0.3); border-color: rgba(255, 255, 255, 0.5); }';
  document.head.appendChild(style);

  var box = document.createElement('div');
  box.id = 'buttons';
  box.hidden = true;
  var buttons = KEYS.map(function (k) {
    var b = document.createElement('button');
    b.type = 'button';
    b.tabIndex = -1; // never the keyboard's focus: the keys stay the game's
    b.textContent = k[0];
    b.setAttribute('aria-label', k[0]);
    b.vantuKey = {key: k[1], code: k[2], keyCode: k[3]};
    b.vantuFingers = 0;
    box.appendChild(b);
    return b;
  });
  document.body.appendChild(box);

  function send(type, k) {
    var e = new KeyboardEvent(type, {key: k.key, code: k.code, keyCode: k.keyCode, which: k.keyCode,
                                     bubbles: true, cancelable: true});
    (document.activeElement || document.body).dispatchEvent(e);
  }

  // One key for all the fingers on a button: down with the first, up with
  // the last, as a key held by two fingers would be.
  var held = {}; // pointerId: button
  function down(event) {
    var b = event.currentTarget;
    // No focus, no mouse events, no click, no menu: only the key.
    event.preventDefault();
    if (held[event.pointerId] || event.button !== 0) return;
    held[event.pointerId] = b;
    try { b.setPointerCapture(event.pointerId); } catch (e) { /* a pointer gone already */ }
    if (b.vantuFingers++ === 0) {
      b.classList.add('held');
      send('keydown', b.vantuKey);
    }
  }
  function up(event) {
    var b = held[event.pointerId];
    if (!b) return;
    delete held[event.pointerId];
    if (--b.vantuFingers === 0) {
      b.classList.remove('held');
      send('keyup', b.vantuKey);
    }
  }
  function cancel(event) { event.preventDefault(); }
  buttons.forEach(function (b) {
    b.addEventListener('pointerdown', down);
    b.addEventListener('pointerup', up);
    b.addEventListener('pointercancel', up);
    b.addEventListener('lostpointercapture', up);
    // A finger's own events: cancelled, the browser makes no mouse press,
    // click or focus of them, and SDL never sees them (its are the canvas's).
    b.addEventListener('touchstart', cancel, {passive: false});
    b.addEventListener('touchend', cancel, {passive: false});
    b.addEventListener('mousedown', cancel);
    b.addEventListener('contextmenu', cancel);
    b.addEventListener('focus', function () { b.blur(); });
  });

  // Where the game puts its picture on a canvas of w x h pixels, as
  // Presenter::place does: 1:1 within 2 % of its size, else the largest
  // 4:3 area in whole pixels, centred.
  function place(w, h) {
    if (Math.abs(w - PICTURE_W) <= PICTURE_W / 50 && Math.abs(h - PICTURE_H) <= PICTURE_H / 50)
      return [Math.trunc((w - PICTURE_W) / 2), Math.trunc((h - PICTURE_H) / 2), PICTURE_W, PICTURE_H];
    var byWidth = w * PICTURE_H <= h * PICTURE_W;
    var aw = byWidth ? w : Math.floor(h * PICTURE_W / PICTURE_H);
    var ah = byWidth ? Math.floor(w * PICTURE_H / PICTURE_W) : h;
    return [Math.trunc((w - aw) / 2), Math.trunc((h - ah) / 2), aw, ah];
  }

  function put(b, x, y, w) {
    b.style.left = x + 'px';
    b.style.top = y + 'px';
    b.style.width = w + 'px';
    b.style.height = SIZE + 'px';
    b.classList.toggle('narrow', w < 72);
  }

  // Play over Robot from x[0], Faster over Slower from x[1], the lower
  // ones at y.
  function columns(x, y, w) {
    for (var i = 0; i < 4; i++)
      put(buttons[i], x[i >> 1], i % 2 ? y : y - SIZE - GAP, w);
  }

  // Beside the picture, below it, or over it where there is no room:
  //   side bars of 64 px and more: Play over Robot at the foot of the left
  //     bar, Faster over Slower at the foot of the right one;
  //   else a bar below of 64 px and more: the four in a row in it, centred;
  //   else the two columns in the picture's lower corners, where the
  //     screens have no text.
  function layout() {
    var page = canvas.getBoundingClientRect();
    var ratio = window.devicePixelRatio || 1;
    var p = place(Math.max(1, Math.round(page.width * ratio)), Math.max(1, Math.round(page.height * ratio)));
    var left = page.left + p[0] / ratio;
    var right = page.left + (p[0] + p[2]) / ratio, bottom = page.top + (p[1] + p[3]) / ratio;
    var bars = [left - page.left, page.right - right], below = page.bottom - bottom;
    var w, x, y, i;
    box.classList.remove('over');
    if (Math.min(bars[0], bars[1]) >= SIZE + 2 * GAP && page.height >= 2 * SIZE + 3 * GAP) {
      w = Math.min(WIDE, Math.floor(Math.min(bars[0], bars[1]) - 2 * GAP));
      columns([page.left + (bars[0] - w) / 2, right + (bars[1] - w) / 2], page.bottom - GAP - SIZE, w);
      return;
    }
    // A row: a gap between the buttons of a pair, three between the pairs.
    if (below >= SIZE + 2 * GAP && page.width >= 4 * SIZE + 7 * GAP) {
      w = Math.min(WIDE, Math.floor((page.width - 7 * GAP) / 4));
      x = page.left + (page.width - 4 * w - 5 * GAP) / 2;
      y = bottom + (below - SIZE) / 2;
      for (i = 0; i < 4; i++)
        put(buttons[i], x + i * (w + GAP) + (i >= 2 ? 2 * GAP : 0), y, w);
      return;
    }
    box.classList.add('over');
    w = Math.max(SIZE, Math.min(WIDE, Math.floor((right - left) / 6)));
    columns([left + GAP, right - GAP - w], bottom - GAP - SIZE, w);
  }

  var coarse = window.matchMedia ? window.matchMedia('(pointer: coarse)') : null;
  var touched = false;
  function update() {
    // Only while the game plays: not over the loading figure or an error.
    var show = (touched || (coarse && coarse.matches)) && status.hidden;
    if (show) layout();
    if (box.hidden === show) box.hidden = !show;
  }
  function touch(event) {
    if (touched || (event.type === 'pointerdown' && event.pointerType !== 'touch')) return;
    touched = true;
    update();
  }
  document.addEventListener('touchstart', touch, {capture: true, passive: true});
  document.addEventListener('pointerdown', touch, true);
  if (coarse) {
    if (coarse.addEventListener) coarse.addEventListener('change', update);
    else if (coarse.addListener) coarse.addListener(update);
  }
  window.addEventListener('resize', update);
  // A zoom or a move to a screen of another density moves the picture by
  // its rounding: follow the pixel ratio too.
  (function density() {
    if (!window.matchMedia) return;
    var now = window.matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
    var again = function () {
      if (now.removeEventListener) now.removeEventListener('change', again);
      update();
      density();
    };
    if (now.addEventListener) now.addEventListener('change', again);
  })();
  new MutationObserver(update).observe(status, {attributes: true, attributeFilter: ['hidden']});
  update();
})();
