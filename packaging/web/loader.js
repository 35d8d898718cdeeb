// Fetches the game and its data files, showing how far it has got, then
// starts it on the canvas. Whatever stops it shows as one line where the
// picture was: the game's own "vantu:" line, or the page's.
'use strict';
(function () {
  var files = [@FILES@]; // [path, size when built]
  var canvas = document.getElementById('canvas');
  var status = document.getElementById('status');
  var stopped = false;

  function show(text) {
    status.textContent = text;
    status.hidden = false;
  }
  function fail(line) {
    if (stopped) return;
    stopped = true;
    show(line);
    console.error(line);
  }

  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    show('Vantu needs WebAssembly, which this browser does not have.');
    return;
  }
  if (location.protocol === 'file:') {
    fail('vantu: this page must come from a web server, not a file (python3 -m http.server in its folder)');
    return;
  }

  // In a portal's frame the keys go to the portal's page until the game's
  // frame has the focus, and SDL keeps a click or a tap on the canvas from
  // giving it (it cancels the mouse's and the finger's default actions).
  // SDL hears the keys on the window, so the window is what to focus.
  function take_keys() { window.focus(); }
  document.addEventListener('pointerdown', take_keys, true);
  document.addEventListener('pointerup', take_keys, true);

  // Once the game has started (its start-up runs up to the first frame's
  // sleep before any timer), the service worker keeps this build for a
  // visit without a network (sw.js). Where the page may have none (a frame
  // whose portal forbids it, a page not served over HTTPS) it plays the same.
  function keep_for_offline() {
    setTimeout(function () {
      if (stopped) return;
      try {
        if (navigator.serviceWorker) navigator.serviceWorker.register('sw.js').catch(function () {});
      } catch (e) {
        // A sandboxed frame may not even ask.
      }
    }, 0);
  }

  var expected = {}, received = {};
  files.forEach(function (f) { expected[f[0]] = f[1]; received[f[0]] = 0; });
  function progress() {
    var want = 0, got = 0;
    for (var path in expected) {
      want += expected[path];
      got += Math.min(received[path], expected[path]);
    }
    show('Loading Vantu: ' + Math.floor(want ? 100 * got / want : 0) + ' %');
  }
  progress();

  // The file's bytes, or null when the server has no such file: the game
  // then names it as missing, as it does on the desktop.
  function load(path) {
    return fetch(path, {cache: 'no-cache'}).catch(function (e) {
      throw new Error(path + ': ' + (e && e.message ? e.message : e));
    }).then(function (response) {
      if (response.status === 404) return null;
      if (!response.ok) throw new Error(path + ': ' + response.status + ' ' + response.statusText);
      var size = Number(response.headers.get('Content-Length'));
      if (size > 0 && !response.headers.get('Content-Encoding') && path in expected) expected[path] = size;
      if (!response.body || !response.body.getReader) return response.arrayBuffer();
      var reader = response.body.getReader(), parts = [], length = 0;
      function next() {
        return reader.read().then(function (step) {
          if (step.done) {
            var whole = new Uint8Array(length), at = 0;
            parts.forEach(function (p) { whole.set(p, at); at += p.length; });
            return whole.buffer;
          }
          parts.push(step.value);
          length += step.value.length;
          received[path] = length;
          progress();
          return next();
        });
      }
      return next();
    });
  }

  // vantu.js too, as the browser may keep it as long as the server lets it:
  // it must be the one built with the wasm just fetched.
  Promise.all(files.map(function (f) { return load(f[0]); }).concat(load('vantu.js'))).then(function (loaded) {
    var code = loaded.pop();
    if (!loaded[0]) throw new Error(files[0][0] + ': 404 Not Found');
    if (!code) throw new Error('vantu.js: 404 Not Found');
    window.Module = {
      canvas: canvas,
      wasmBinary: loaded[0],
      preRun: [function () {
        var FS = Module.FS;
        FS.mkdir('/assets');
        for (var i = 1; i < files.length; i++)
          if (loaded[i]) FS.writeFile('/' + files[i][0], new Uint8Array(loaded[i]));
      }],
      onRuntimeInitialized: function () {
        if (stopped) return;
        status.hidden = true;
        keep_for_offline();
      },
      print: function (line) { console.log(line); },
      printErr: function (line) {
        if (/^vantu: /.test(line)) fail(line);
        else console.warn(line);
      },
      onAbort: function (what) { fail('vantu: the game stopped: ' + what); }
    };
    // Where the game's own code throws or traps, Emscripten only throws it
    // on, and the picture would stop with no word. Up to the first frame's
    // sleep the game runs inside the promise that instantiated it (every
    // promise of the page's own is caught); after it, in the timers that
    // resume it.
    window.addEventListener('unhandledrejection', function (e) {
      fail('vantu: the game stopped: ' + e.reason);
    });
    var script = document.createElement('script');
    script.src = URL.createObjectURL(new Blob([code], {type: 'text/javascript'}));
    script.onerror = function () { fail('vantu: cannot load vantu.js'); };
    // A cut or empty vantu.js runs to no game at all: it would leave the
    // page loading for ever. Its top level gives Module the file system.
    var broken = null;
    function heard(e) { if (e.filename === script.src) broken = e.message; }
    window.addEventListener('error', heard);
    script.onload = function () {
      window.removeEventListener('error', heard);
      if (!Module.FS) fail('vantu: cannot load vantu.js: ' + (broken || 'it does not start the game'));
      window.addEventListener('error', function (e) {
        if (e.error instanceof WebAssembly.RuntimeError || e.filename === script.src)
          fail('vantu: the game stopped: ' + (e.error || e.message));
      });
    };
    document.body.appendChild(script);
  }).catch(function (e) {
    fail('vantu: cannot load ' + (e && e.message ? e.message : e));
  });
})();
