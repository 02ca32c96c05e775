// Fits the canvas of the emulated PC's screen to the window: stretched to a 4:3 screen as a
// CGA monitor shows it, as large as the window allows, centred, its edges on whole device
// pixels, so that the browser's nearest-pixel scaling shows every pixel sharp, with no pixel
// blended at an edge. `below` (CSS pixels, none unless given) is kept free under it, for the
// bar under the picture; the function returned sets it anew.
'use strict';

function qz_fit_screen(canvas, below = 0) {
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const w = innerWidth * ratio;
    const h = Math.max(innerHeight - below, 0) * ratio;
    const width = Math.floor(Math.min(w, h * 4 / 3));
    const height = Math.min(Math.floor(h), Math.round(width * 3 / 4));
    canvas.style.width = width / ratio + 'px';
    canvas.style.height = height / ratio + 'px';
    canvas.style.left = Math.floor((w - width) / 2) / ratio + 'px';
    canvas.style.top = Math.floor((h - height) / 2) / ratio + 'px';
  }
  window.addEventListener('resize', fit);
  fit();
  return free => {
    below = free;
    fit();
  };
}
