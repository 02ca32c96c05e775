// Clicks and taps on the test's picture: each press on the canvas is handed on as the pixel
// of the 320 x 200 screen under it, whatever size the picture is shown at, and the way it
// was given (1 a mouse, 2 a touch screen or a pen, as src/sitting's answer_via numbers them).
// The machine decides which option's area holds it (src/pc/host/pointer.cpp).
//
//   qz_pointer(canvas, (x, y, via) => ...)
'use strict';

const qz_via = {mouse: 1, touch: 2};

function qz_via_of(e) {
  return e.pointerType === 'mouse' ? qz_via.mouse : qz_via.touch;
}

function qz_pointer(canvas, on_press) {
  function press(e, client_x, client_y, via) {
    e.preventDefault();
    const r = canvas.getBoundingClientRect();
    const x = Math.floor((client_x - r.left) * canvas.width / r.width);
    const y = Math.floor((client_y - r.top) * canvas.height / r.height);
    if (x >= 0 && y >= 0 && x < canvas.width && y < canvas.height)
      on_press(x, y, via);
  }
  // A second finger, or a mouse's other buttons, are no answer.
  if (window.PointerEvent) {
    canvas.addEventListener('pointerdown', e => {
      if (e.isPrimary && e.button === 0)
        press(e, e.clientX, e.clientY, qz_via_of(e));
    });
    return;
  }
  // A browser without pointer events gives mouse and touch events.
  canvas.addEventListener('mousedown', e => {
    if (e.button === 0)
      press(e, e.clientX, e.clientY, qz_via.mouse);
  });
  canvas.addEventListener('touchstart', e => {
    if (e.touches.length === 1)
      press(e, e.touches[0].clientX, e.touches[0].clientY, qz_via.touch);
  }, {passive: false});
}
