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
  var gameWidth = canvas.width, gameHeight = canvas.height;  // the game window's, as site.py writes them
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

  // --- sound: the game plays into the page's own audio context, which the browser may hold back
  // until the page is clicked (or tapped); then the overlay asks for it. A key press counts too,
  // and the keyboard works from the start.
  var audio = null;
  (function () {
    var Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    audio = new Context();
    if (audio.state !== 'suspended') return;
    overlay.hidden = false;
    function allowed() {
      overlay.hidden = true;
      audio.resume();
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
  // --- word packs: the file chooser, the pack in play, and the way back to the bundled words
  var chooser = document.getElementById('packFile');
  chooser.addEventListener('change', function () {
    var file = chooser.files[0];
    if (!file) return;
    file.arrayBuffer().then(function (buffer) {
      return packs.open(file.name, new Uint8Array(buffer));
    }).then(function () {
      location.reload();  // the game reads its content as it starts
    }, function (e) {
      fail('The word pack was not opened: ' + e.message);
    });
    chooser.value = '';
  });
  document.getElementById('bundled').addEventListener('click', function () {
    packs.bundled();
    location.replace(location.pathname);
  });
  function showPack(name) {
    document.getElementById('packName').textContent = name ? 'Words: ' + name : '';
    document.getElementById('bundled').hidden = !name;
  }

  // --- who is playing: asked before the title when more than one child plays on this device; the
  // first child is "Player 1" until named. Another child is added (or chosen) from the header.
  var who = document.getElementById('who');
  function whoIsPlaying(always) {
    // Served by a class server: the class's names (class.js).
    if (window.classroom) return classroom.whoIsPlaying(always);
    var known = record.names(), current = record.player();
    // Chosen from the header just before this start: not asked again.
    var chosen = sessionStorage.getItem('spellpondervat-chosen');
    sessionStorage.removeItem('spellpondervat-chosen');
    if (!always && current && (known.length === 1 || chosen === current)) return Promise.resolve(current);
    if (!always && known.length === 0) {
      record.choose('Player 1');
      return Promise.resolve('Player 1');
    }
    var list = document.getElementById('players');
    list.textContent = '';
    return new Promise(function (resolve) {
      function pick(name) {
        name = name.trim().replace(/\s+/g, ' ').slice(0, 40);
        if (!name) return;
        record.choose(name);
        who.hidden = true;
        resolve(name);
      }
      known.forEach(function (name) {
        var button = document.createElement('button');
        button.type = 'button';
        button.textContent = name;
        button.addEventListener('click', function () { pick(name); });
        list.appendChild(button);
      });
      var form = document.getElementById('newPlayer');
      form.onsubmit = function (event) {
        event.preventDefault();
        pick(form.elements.name.value);
      };
      who.hidden = false;
    }).then(function (name) {
      document.getElementById('player').textContent = name;
      return name;
    });
  }
  document.getElementById('player').addEventListener('click', function () {
    // The game keeps its player until it starts again.
    whoIsPlaying(true).then(function (name) {
      sessionStorage.setItem('spellpondervat-chosen', name);
      location.reload();
    });
  });

  // --- "Download the report": the report's page and its CSV, of every child on this device.
  function download(name, text, type) {
    var link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], {type: type}));
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(link.href); }, 10000);
  }
  document.getElementById('report').addEventListener('click', function () {
    // The game starts before the stored record is read (a click that early waits for it).
    record.open().then(function () {
      try {
        download('spellpondervat-report.html', record.report(false), 'text/html');
        download('spellpondervat-report.csv', record.report(true), 'text/csv');
      } catch (e) {
        fail('The report cannot be made: ' + e.message);
      }
    });
  });

  document.getElementById('problem').addEventListener('click', function () { this.hidden = true; });
  // A problem the game cannot start with, said on the page.
  function fail(text) {
    console.error(text);
    var problem = document.getElementById('problem');
    problem.textContent = text;
    problem.hidden = false;
  }

  return {canvas: canvas, audio: audio, onExit: onExit, layout: layout, fail: fail, showPack: showPack,
          whoIsPlaying: function () {
            return whoIsPlaying(false).then(function (name) {
              document.getElementById('player').textContent = name;
              return name;
            });
          }};
})();

// --- the content: the bundled folder, fetched file by file into the game's file system. What the
// game reads before its title screen (the word file, the word lists, the pictures at the top of
// the folder) is fetched from the start, while the game itself is fetched and compiled, and the
// game starts when it is in place. The rest follows in the
// background once the title is shown, and a file the game opens before it has come is waited for.
var content = (function () {
  var root = '/content';
  var files = {};  // absolute path -> {url, got: promise of {bytes, picture} once asked for}
  var runtime = false;

  function fetchFile(url) {
    return fetch(url).then(function (response) {
      if (!response.ok) throw new Error(url + ': ' + response.status + ' ' + response.statusText);
      return response.arrayBuffer();
    }).then(function (buffer) { return decoded(url, new Uint8Array(buffer)); });
  }

  function isPicture(name) { return /\.(png|jpe?g|bmp|gif)$/i.test(name); }
  // Pictures are decoded by the browser as soon as they come, off the game's thread.
  function decoded(name, bytes) {
    if (!isPicture(name)) return {bytes: bytes};
    return createImageBitmap(new Blob([bytes])).then(function (picture) { return {bytes: bytes, picture: picture}; },
      function () { throw new Error(name + ': the picture cannot be decoded'); });
  }

  // Into the file system, the picture where the game's SDL looks for it.
  function put(path, got) {
    Module.FS.mkdirTree(path.slice(0, path.lastIndexOf('/')));
    Module.FS.writeFile(path, got.bytes);
    if (got.picture) Module.preloadedImages[path] = got.picture;
  }

  function ask(path) {
    var file = files[path];
    if (!file.got) file.got = fetchFile(file.url);
    return file.got;
  }

  // The list is in the page (site.py writes it), so nothing waits for it. The files the game
  // reads before its title come in one (site.py's first.bin: their bytes one after another, in the
  // order of the page's list of them), asked for at once by the page's link.
  var list = JSON.parse(document.getElementById('contentFiles').textContent);
  list.forEach(function (name) { files[root + '/' + name] = {url: 'content/' + name}; });
  var first = JSON.parse(document.getElementById('firstFiles').textContent);
  var total = first.reduce(function (sum, entry) { return sum + entry[1]; }, 0);
  var firstBytes = fetch('first.bin').then(function (response) {
    if (!response.ok) throw new Error('first.bin: ' + response.status + ' ' + response.statusText);
    return response.arrayBuffer();
  }).then(function (buffer) {
    if (buffer.byteLength !== total) throw new Error('first.bin: not of this build');
    return buffer;
  });
  var at = 0;
  var early = first.map(function (entry) {
    var path = root + '/' + entry[0], start = at;
    at += entry[1];
    files[path].got = firstBytes.then(function (buffer) {
      return decoded(files[path].url, new Uint8Array(buffer, start, entry[1]));
    });
    files[path].got.catch(function () {});
    return path;
  });

  // The files the game reads first but its pictures, in the file system in the list's order: a
  // folder lists its files in the order they were written, and the word-list menu shows them in
  // that order. The pictures go in as they are decoded, beside the game's start, as a file the
  // game waits for does (file below), so one it opens before that waits for it.
  function loadBundled() {
    runtime = true;
    var texts = early.filter(function (path) { return !isPicture(path); });
    early.filter(isPicture).forEach(file);
    return Promise.all(texts.map(function (path) { return files[path].got; })).then(function (gots) {
      gots.forEach(function (got, i) { put(texts[i], got); files[texts[i]].done = true; });
    });
  }

  // Every file not fetched yet, one after another, so as not to crowd out what the game asks for:
  // pictures first (the scenes show them at once), then the sounds.
  var started = false;
  function fetchRest() {
    if (started) return;
    started = true;
    var paths = Object.keys(files).filter(function (p) { return !files[p].got; })
                      .sort(function (a, b) { return /\.png$/.test(b) - /\.png$/.test(a); });
    (function next(i) {
      if (i < paths.length) ask(paths[i]).catch(function () {}).then(function () { next(i + 1); });
    })(0);
  }

  // The game opens a file: the promise that it is in the file system (none when it is, or when the
  // content has no such file: then it fails to open as usual).
  function file(path) {
    var entry = files[path];
    if (!entry || entry.done || !runtime) return null;
    return ask(path).then(function (got) {
      if (!entry.done) put(path, got);
      entry.done = true;
    }, function (e) { console.error(e.message); });
  }

  // A pack's files, all at hand: into the file system, the pictures decoded first.
  function loadPack(packFiles) {
    runtime = true;
    files = {};
    var names = Object.keys(packFiles);
    return Promise.all(names.map(function (name) { return decoded(name, packFiles[name]); })).then(function (gots) {
      gots.forEach(function (got, i) { put(root + '/' + names[i], got); });
    });
  }

  return {root: root, loadBundled: loadBundled, loadPack: loadPack, fetchRest: fetchRest, file: file};
})();

// --- a teacher's word pack: one .zip with words.json at its root and the files it names beside it.
// It is unpacked here, checked with the game's own loader, kept in the browser and played from
// the next start on; the bundled content plays again after "Bundled words".
var packs = (function () {
  var game = JSON.parse(document.getElementById('gameLimits').textContent);  // site.py writes the game's limits
  var limits = {files: game.maxPackFiles, file: game.maxPackFileBytes, all: game.maxPackBytes};  // bytes once unpacked
  var stored = 'spellpondervat-pack';  // localStorage: the name of the pack in play

  function database() {
    return new Promise(function (resolve, reject) {
      var request = indexedDB.open('spellpondervat', 1);
      request.onupgradeneeded = function () { request.result.createObjectStore('packs'); };
      request.onsuccess = function () { resolve(request.result); };
      request.onerror = function () { reject(request.error); };
    });
  }
  function keep(name, bytes) {
    return database().then(function (db) {
      return new Promise(function (resolve, reject) {
        var t = db.transaction('packs', 'readwrite');
        t.objectStore('packs').put(bytes, name);
        t.oncomplete = function () { db.close(); resolve(); };
        t.onerror = function () { db.close(); reject(t.error); };
      });
    });
  }
  function kept(name) {
    return database().then(function (db) {
      return new Promise(function (resolve, reject) {
        var request = db.transaction('packs').objectStore('packs').get(name);
        request.onsuccess = function () { db.close(); resolve(request.result); };
        request.onerror = function () { db.close(); reject(request.error); };
      });
    });
  }

  var unzipper = null;
  function fflate() {
    if (!unzipper) unzipper = new Promise(function (resolve, reject) {
      var script = document.createElement('script');
      script.src = 'fflate.js';
      script.onload = function () { resolve(window.fflate); };
      script.onerror = function () { reject(new Error('fflate.js cannot be loaded')); };
      document.head.appendChild(script);
    });
    return unzipper;
  }

  // The files of the zip as {name: bytes}; throws a line for the teacher when it is no pack.
  function unpack(bytes) {
    return fflate().then(function (zip) {
      var count = 0, all = 0, problem = null;
      var files = zip.unzipSync(bytes, {filter: function (file) {
        if (problem || /\/$/.test(file.name)) return false;
        var parts = file.name.split('/');
        if (file.name[0] === '/' || /\\|^[A-Za-z]:/.test(file.name) || parts.indexOf('..') >= 0 || parts.indexOf('.') >= 0 ||
            parts.indexOf('') >= 0)
          problem = file.name + ': a path outside the pack';
        else if (++count > limits.files) problem = 'more than ' + limits.files + ' files';
        else if (file.originalSize > limits.file) problem = file.name + ': larger than ' + (limits.file >> 20) + ' MB';
        else if ((all += file.originalSize) > limits.all) problem = 'larger than ' + (limits.all >> 20) + ' MB unpacked';
        return !problem;
      }});
      if (problem) throw new Error(problem);
      var total = 0;
      Object.keys(files).forEach(function (name) { total += files[name].length; });
      if (total > limits.all) throw new Error('larger than ' + (limits.all >> 20) + ' MB unpacked');
      if (!files[game.contentFileName]) throw new Error('no ' + game.contentFileName + ' at the top of the zip');
      return files;
    }, function (e) { throw e; }).catch(function (e) {
      throw new Error(/^(invalid|unexpected|no |more |larger)/i.test(e.message) || e.message.indexOf(':') > 0
                      ? e.message : 'not a zip file (' + e.message + ')');
    });
  }

  function removeTree(path) {
    var FS = Module.FS;
    FS.readdir(path).forEach(function (name) {
      if (name === '.' || name === '..') return;
      var full = path + '/' + name;
      if (FS.isDir(FS.stat(full).mode)) removeTree(full);
      else FS.unlink(full);
    });
    FS.rmdir(path);
  }

  // Writes the files where the game's loader looks for them and gives its line ("" when the game
  // can play them).
  function check(files) {
    var folder = '/pack-check';
    Object.keys(files).forEach(function (name) {
      var path = folder + '/' + name;
      Module.FS.mkdirTree(path.slice(0, path.lastIndexOf('/')));
      Module.FS.writeFile(path, files[name]);
    });
    return Module.UTF8ToString(Module._spellpondervatCheckPack());
  }

  // Unpacks, checks and keeps the pack; resolves to its files, or rejects with the line to show.
  function open(name, bytes) {
    return unpack(bytes).then(function (files) {
      var line = check(files);
      removeTree('/pack-check');
      if (line) throw new Error(line);
      return keep(name, bytes).then(function () {
        localStorage.setItem(stored, name);
        return files;
      });
    });
  }

  // The pack to play at the start: ?pack=URL (of this server), else the one kept last; null for the
  // bundled content. A pack that cannot be had is said on the page, and the bundled content plays.
  function atStart() {
    // Served by a class server: the pack the teacher gave the child (class.js).
    if (window.classroom) return classroom.atStart(open, keptPack);
    var url = new URLSearchParams(location.search).get('pack');
    if (url) {
      var address = new URL(url, location.href);
      if (address.origin !== location.origin) return Promise.reject(new Error(url + ': a pack comes from this server only'));
      return fetch(address).then(function (response) {
        if (!response.ok) throw new Error(url + ': ' + response.status + ' ' + response.statusText);
        return response.arrayBuffer();
      }).then(function (buffer) { return open(address.pathname.replace(/.*\//, ''), new Uint8Array(buffer)); });
    }
    var name = localStorage.getItem(stored);
    if (!name) return Promise.resolve(null);
    return keptPack(name);
  }

  // The pack kept under name, checked again, as the one in play; null when none is kept.
  function keptPack(name) {
    return kept(name).then(function (bytes) {
      if (!bytes) return null;
      return unpack(bytes).then(function (files) {
        var line = check(files);
        removeTree('/pack-check');
        if (line) throw new Error(line);
        localStorage.setItem(stored, name);
        return files;
      });
    });
  }

  return {open: open, atStart: atStart, name: function () { return localStorage.getItem(stored); },
          bundled: function () { localStorage.removeItem(stored); }};
})();

// --- the learning record: the desktop's own (SQLite), in one file kept in the browser's storage
// (IndexedDB, through the file system's IDBFS), a player per child on this device. The file is
// saved to the storage whenever the game has written it and waits again.
var record = (function () {
  var folder = '/record', file = '/record/record.sqlite';
  var players = 'spellpondervat-players', playing = 'spellpondervat-player';
  var saving = false, savedAt = 0;

  function names() {
    try { return JSON.parse(localStorage.getItem(players)) || []; } catch (e) { return []; }
  }
  function choose(name) {
    var known = names();
    if (known.indexOf(name) < 0) localStorage.setItem(players, JSON.stringify(known.concat([name])));
    localStorage.setItem(playing, name);
  }
  function player() {
    var name = localStorage.getItem(playing);
    return name && names().indexOf(name) >= 0 ? name : null;
  }

  // The stored record is read into the file system while the game's code is still on its way:
  // the browser's database takes tens of milliseconds to open and read, and the file system is
  // there (in JavaScript) before the game's memory is.
  var prepared = null, read = false;
  function prepare() {
    var FS = Module.FS;
    FS.mkdir(folder);
    FS.mount(FS.filesystems.IDBFS, {}, folder);
    prepared = new Promise(function (resolve) {
      FS.syncfs(true, function (error) {
        if (error) console.error('spellpondervat: the stored learning record cannot be read: ' + error);
        read = true;
        resolve();
      });
    });
  }
  // Resolves once the stored record is in the file system (at once before the game has loaded).
  function open() { return prepared || Promise.resolve(); }

  function changedAt() {
    var newest = 0;
    Module.FS.readdir(folder).forEach(function (name) {
      if (name !== '.' && name !== '..') newest = Math.max(newest, Module.FS.stat(folder + '/' + name).mtime.getTime());
    });
    return newest;
  }
  // Saves what changed since the last save; the page's tests read window.recordSaves.
  function save() {
    // Nothing is stored before the stored record is read: the game writes none before, and the
    // store would then drop what was stored.
    if (saving || !read || !Module.FS) return;
    var changed;
    try { changed = changedAt(); } catch (e) { return; }
    if (changed <= savedAt) return;
    saving = true;
    Module.FS.syncfs(false, function (error) {
      saving = false;
      if (error) return console.error('spellpondervat: the learning record cannot be stored: ' + error);
      savedAt = changed;
      window.recordSaves = (window.recordSaves || 0) + 1;
      save();
    });
  }
  document.addEventListener('visibilitychange', function () { if (document.hidden) save(); });

  // The report of everyone on this device, as the desktop's spellpondervat-report writes it.
  function report(csv) {
    var bytes = Module.lengthBytesUTF8(file) + 1, name = Module._malloc(bytes);
    Module.stringToUTF8(file, name, bytes);
    var text = Module.UTF8ToString(Module._spellpondervatReport(name, csv ? 1 : 0));
    Module._free(name);
    if (text[0] === '!') throw new Error(text.slice(1));
    return text;
  }

  return {prepare: prepare, open: open, save: save, report: report, names: names, choose: choose, player: player, file: file,
          arguments: function (name) { return ['--player', name, '--record', file]; }};
})();

var Module = {
  canvas: page.canvas,
  audioContext: page.audio,
  // Sounds are decoded when the game loads them (Web Audio), not all while the page loads.
  noAudioDecoding: true,
  print: function (text) { console.log(text); },
  printErr: function (text) { console.error(text); },
  // The game ends only by "Quit" or Escape in a menu; closing the tab is the browser's way out.
  onExit: page.onExit,
  // The code compiled since the page began (index.html).
  instantiateWasm: function (imports, receive) {
    gameCode.catch(function () {
      return fetch('game.wasm').then(function (response) { return response.arrayBuffer(); }).then(WebAssembly.compile);
    }).then(function (code) {
      return WebAssembly.instantiate(code, imports).then(function (instance) { receive(instance, code); });
    }).catch(function (e) { page.fail('The game could not load: ' + e.message); });
    return {};
  },
  preInit: function () { record.prepare(); },
  // The game starts while the stored record is still being read: it opens the record only once a
  // key has come, and its first wait for one waits for the record too (platform.cpp).
  recordRead: record.open,
  // The game starts once its content is in place.
  noInitialRun: true,
  onRuntimeInitialized: function () {
    packs.atStart().catch(function (e) {
      page.fail('The word pack was not opened: ' + e.message);
      return null;
    }).then(function (files) {
      page.showPack(files ? packs.name() : null);
      return files ? content.loadPack(files) : content.loadBundled();
    }).then(function () {
      return page.whoIsPlaying();
    }).then(function (name) {
      Module.FS.chdir(content.root);
      Module.callMain(record.arguments(name));
    }).catch(function (e) { page.fail('The game could not load: ' + e.message); });
  },
  contentFile: content.file,
  // Once the game's turn is over, so that the frame it has just drawn is not held back by it.
  onGameWaiting: function () {
    setTimeout(function () {
      content.fetchRest();
      keepOffline();
      record.save();
      if (window.classroom) classroom.onGameWaiting();
    }, 0);
  }
};

// The service worker, which fetches and keeps every file of the game, starts once the title is
// shown: started with the page, its hundreds of fetches held back the game's own start.
var keptOffline = false;
function keepOffline() {
  if (keptOffline || !('serviceWorker' in navigator) || !window.isSecureContext) return;
  keptOffline = true;
  navigator.serviceWorker.register('sw.js');
}
