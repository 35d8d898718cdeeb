// What platform_web.cpp asks of the page, linked in with --js-library.
mergeInto(LibraryManager.library, {
  // The canvas's CSS size times the screen's pixels to a CSS pixel, as the
  // browser paints it: a canvas of that many pixels shows each one on one of
  // the screen's.
  vantu_canvas_on_screen: function (w, h) {
    var box = Module['canvas'].getBoundingClientRect();
    var ratio = window.devicePixelRatio || 1;
    HEAP32[w >> 2] = Math.max(1, Math.round(box.width * ratio));
    HEAP32[h >> 2] = Math.max(1, Math.round(box.height * ratio));
  },
  // Copies parts of the window's surface onto the canvas. SDL's own present
  // converts and puts the whole canvas, whatever the parts. The surface
  // holds red, green, blue and an unused byte in memory order, so each pixel
  // needs only its alpha set.
  vantu_put_on_canvas: function (pixels, pitch, w, h, parts, count) {
    var canvas = Module['canvas'];
    var ctx = Module.vantuContext;
    if (!ctx || ctx.canvas !== canvas)
      ctx = Module.vantuContext = canvas.getContext('2d', {alpha: false});
    var image = Module.vantuImage;
    if (!image || image.width !== w || image.height !== h)
      image = Module.vantuImage = ctx.createImageData(w, h);
    var out = new Uint32Array(image.data.buffer);
    var from = HEAPU32;
    var stride = pitch >> 2;
    var base = pixels >> 2;
    for (var i = 0; i < count; i++) {
      var r = (parts >> 2) + 4 * i;
      var x = HEAP32[r], y = HEAP32[r + 1], pw = HEAP32[r + 2], ph = HEAP32[r + 3];
      for (var row = y; row < y + ph; row++) {
        var s = base + row * stride + x;
        for (var d = row * w + x, end = d + pw; d < end; d++, s++)
          out[d] = from[s] | 0xff000000;
      }
      ctx.putImageData(image, 0, 0, x, y, pw, ph);
    }
  },
});
