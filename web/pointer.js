// Clicks and taps on the test's picture: each press on the canvas is handed on as the pixel
// of the 320 x 200 screen under it, whatever size the picture is shown at, and the way it
// was given (1 a mouse, 2 a touch screen or a pen, as src/sitting's answer_via numbers them).
// The machine decides which option's area holds it (src/pc/host/pointer.cpp).
//
//   qz_pointer(canvas, (x, y, via) => ...)
//   qz_presses(element, (client_x, client_y, via) => ...)   // any element's presses
'use strict';

const qz_via = {mouse: 1, touch: 2};

// A press of the primary button or a first finger; a second finger, or a mouse's other
// buttons, are none. A browser without pointer events gives mouse and touch events.
function qz_presses(element, on_press) {
  if (window.PointerEvent) {
    element.addEventListener('pointerdown', e => {
      if (e.isPrimary && e.button === 0) {
        e.preventDefault();
        on_press(e.clientX, e.clientY, e.pointerType === 'mouse' ? qz_via.mouse : qz_via.touch);
      }
    });
    return;
  }
  element.addEventListener('mousedown', e => {
    if (e.button === 0) {
      e.preventDefault();
      on_press(e.clientX, e.clientY, qz_via.mouse);
    }
  });
  // Without its default, the touch makes no mouse events after it.
  element.addEventListener('touchstart', e => {
    if (e.touches.length === 1) {
      e.preventDefault();
      on_press(e.touches[0].clientX, e.touches[0].clientY, qz_via.touch);
    }
  }, {passive: false});
}

function qz_pointer(canvas, on_press) {
  qz_presses(canvas, (client_x, client_y, via) => {
    const r = canvas.getBoundingClientRect();
    const x = Math.floor((client_x - r.left) * canvas.width / r.width);
    const y = Math.floor((client_y - r.top) * canvas.height / r.height);
    if (x >= 0 && y >= 0 && x < canvas.width && y < canvas.height)
      on_press(x, y, via);
  });
}
