// The page around the game: it sizes the game to the window, keeps the browser's keys apart from
// the game's, offers keys on the screen for touch, and starts the game again after "Goodbye".
'use strict';

var page = (function () {
  var canvas = document.getElementById('canvas');
  var stage = document.getElementById('stage');
  var main = document.getElementById('main');
  var keys = document.getElementById('keys');
  var overlay = document.getElementById('overlay');
  var goodbye = document.getElementById('goodbye');
  var gameWidth = 550, gameHeight = 700;
  var ended = false;

  // --- the game at the largest size that fits, beside or under the keys on the screen
  function layout() {
    var width = main.clientWidth, height = main.clientHeight;
    var under = height > width;
    main.classList.toggle('under', under);
    if (!keys.hidden) {
      // 7 keys a row, 5 rows; large for small fingers, but the game keeps at least half the room.
      var key = under ? Math.min(90, Math.floor((width - 8) / 7) - 4, Math.floor(height / 2 / 5) - 4)
                      : Math.min(90, Math.floor(height / 5) - 4, Math.floor(width / 2 / 7) - 4);
      keys.style.setProperty('--key', Math.max(key, 24) + 'px');
      if (under) height -= keys.offsetHeight + 8;
      else width -= keys.offsetWidth + 8;
    }
    var scale = Math.max(0.1, Math.min(width / gameWidth, height / gameHeight));
    stage.style.width = Math.floor(gameWidth * scale) + 'px';
    stage.style.height = Math.floor(gameHeight * scale) + 'px';
  }
  window.addEventListener('resize', layout);

  // --- keys: the page never scrolls from the game's keys, and a key with Ctrl, Alt or Meta held is
  // the browser's (reload, find, the address bar), never a letter for the game. Both listeners run
  // before the game's own, which listens on the document.
  var scrollKeys = ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'PageUp', 'PageDown', ' ', 'Home', 'End'];
  function onPageControl(event) {
    return event.target instanceof HTMLButtonElement || event.target instanceof HTMLInputElement;
  }
  ['keydown', 'keypress', 'keyup'].forEach(function (type) {
    window.addEventListener(type, function (event) {
      if (event.ctrlKey || event.altKey || event.metaKey || onPageControl(event) || ended) {
        event.stopImmediatePropagation();
        return;
      }
      if (type === 'keydown' && scrollKeys.indexOf(event.key) >= 0) event.preventDefault();
    }, true);
  });

  // --- keys on the screen: each sends what the keyboard's key would (the game's own key path)
  var rows = ['abcdefg', 'hijklmn', 'opqrstu', 'vwxyz'];
  function addKey(label, code, wide, name) {
    var button = document.createElement('button');
    button.type = 'button';
    button.textContent = label;
    button.dataset.key = name || label;
    if (wide) button.className = 'wide';
    // pointerdown rather than click: no delay, no double-tap zoom, and the focus stays on the game.
    button.addEventListener('pointerdown', function (event) {
      event.preventDefault();
      if (overlay.hidden && !ended && window.Module && Module._spellpondervatTap) Module._spellpondervatTap(code);
    });
    keys.appendChild(button);
  }
  rows.forEach(function (row) {
    for (var i = 0; i < row.length; ++i) addKey(row[i], row.charCodeAt(i));
  });
  addKey('\u232b', 8, true, 'erase');
  addKey('Esc', 27, false, 'Escape');
  addKey('\u25b2', -1, false, 'Up');
  addKey('\u25bc', -2, false, 'Down');
  addKey('Return \u21b5', 13, true, 'Return');
  function showKeys(shown) {
    keys.hidden = !shown;
    document.getElementById('showKeys').textContent = shown ? 'Hide keys' : 'Keys on screen';
    layout();
  }
  document.getElementById('showKeys').addEventListener('click', function () { showKeys(keys.hidden); });
  // A device with touch gets the keys from the start; a keyboard user only when asking.
  var touch = navigator.maxTouchPoints > 0 || window.matchMedia('(any-pointer: coarse)').matches;
  showKeys(touch);

  // --- sound: the browser may hold it back until the page is clicked (or tapped); then the overlay
  // asks for it. A key press counts too, and the keyboard works from the start.
  (function () {
    var Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    var probe = new Context();
    if (probe.state !== 'suspended') { probe.close(); return; }
    overlay.hidden = false;
    function allowed() {
      overlay.hidden = true;
      probe.close();
      window.removeEventListener('keydown', allowed, true);
      canvas.focus();
    }
    overlay.addEventListener('click', allowed);
    window.addEventListener('keydown', allowed, true);
  })();

  // --- the end: "Goodbye", and a new game on a fresh page (the program has ended for good)
  function onExit() {
    ended = true;
    overlay.hidden = true;
    canvas.hidden = true;
    goodbye.hidden = false;
  }
  document.getElementById('again').addEventListener('click', function () { location.reload(); });

  window.addEventListener('load', function () { canvas.focus(); });
  layout();
  return {canvas: canvas, onExit: onExit, layout: layout};
})();

var Module = {
  canvas: page.canvas,
  // Sounds are decoded when the game loads them (Web Audio), not all while the page loads.
  noAudioDecoding: true,
  print: function (text) { console.log(text); },
  printErr: function (text) { console.error(text); },
  // The game ends only by "Quit" or Escape in a menu; closing the tab is the browser's way out.
  onExit: page.onExit
};
