// The page served by a class server (the server adds this script to the page): "Who is playing?"
// with the class's names, the three pictures where the teacher gave the child some, the pack the
// teacher assigned, and each scene's row sent to the server as the game records it. A row waits
// in the browser's storage until the server has confirmed it, and is sent again later when the
// server could not be reached; the server stores a row sent twice once.
'use strict';

var classroom = (function () {
  var api = 'api/';  // beside the page, which may sit under a folder of a proxy
  var keysItem = 'spellpondervat-class-keys';      // {pupil: key}, this device's
  var namesItem = 'spellpondervat-class-names';    // the class's names as last seen
  var packsItem = 'spellpondervat-class-packs';    // {pupil: {name, etag}}
  var outboxItem = 'spellpondervat-class-outbox';  // [{pupil, row}] not confirmed yet
  var sentItem = 'spellpondervat-class-sent';      // {pupil: {game: the last scene confirmed}}
  var deviceItem = 'spellpondervat-device';
  var signs = {apple: '\u{1F34E}', ball: '\u26BD', cat: '\u{1F431}', dog: '\u{1F436}', fish: '\u{1F41F}',
               hat: '\u{1F3A9}', moon: '\u{1F319}', star: '\u2B50', tree: '\u{1F333}'};
  var retryMs = 5000, retryMostMs = 60000;
  var pupil = null;

  function load(item, empty) {
    try {
      var value = JSON.parse(localStorage.getItem(item));
      return value === null || typeof value !== typeof empty ? empty : value;
    } catch (e) {
      return empty;
    }
  }
  function store(item, value) { localStorage.setItem(item, JSON.stringify(value)); }

  // This browser's id, a part of each of its games' ids on the server.
  function device() {
    var id = localStorage.getItem(deviceItem);
    if (!id) {
      var bytes = crypto.getRandomValues(new Uint8Array(12));
      id = Array.from(bytes, function (b) { return (b + 256).toString(16).slice(1); }).join('');
      localStorage.setItem(deviceItem, id);
    }
    return id;
  }

  function call(path, options) {
    options = options || {};
    options.cache = 'no-store';
    return fetch(api + path, options);
  }
  function authorized(key, extra) {
    var headers = {Authorization: 'Bearer ' + key};
    Object.keys(extra || {}).forEach(function (name) { headers[name] = extra[name]; });
    return headers;
  }

  // The pack is the teacher's choice: no pack opened by hand, no way back to the bundled words.
  var style = document.createElement('style');
  style.textContent = '#openPack, #bundled { display: none !important; }';
  document.head.appendChild(style);

  // --- "Who is playing?": the class's names as big buttons; a child without a key on this device
  // gets one, with the three pictures in order where the teacher gave some. Offline, the children
  // who have a key here can play, and their rows wait.
  function roll() {
    return call('pupils').then(function (response) {
      if (!response.ok) throw new Error('the class server answered ' + response.status);
      return response.json();
    }).then(function (body) {
      store(namesItem, body.pupils.map(function (p) { return p.name; }));
      return body;
    }, function () {
      var keys = load(keysItem, {});
      return {offline: true, pictures: [],
              pupils: load(namesItem, []).filter(function (name) { return keys[name]; })
                                         .map(function (name) { return {name: name, pictures: false}; })};
    });
  }

  var who = document.getElementById('who'), list = document.getElementById('players');
  var heading = who.firstChild;  // the text "Who is playing?"
  function ask(text) {
    heading.textContent = text;
    list.textContent = '';
    document.getElementById('newPlayer').hidden = true;
    who.hidden = false;
  }
  function bigButton(label, onClick, title) {
    var button = document.createElement('button');
    button.type = 'button';
    button.textContent = label;
    if (title) button.title = title;
    button.addEventListener('click', onClick);
    list.appendChild(button);
    return button;
  }

  // Resolves to a key for the child, asking for the pictures when needed; null to pick again.
  function keyFor(entry, pictures, said) {
    var keys = load(keysItem, {});
    if (keys[entry.name]) return Promise.resolve(keys[entry.name]);
    return new Promise(function (resolve) {
      if (!entry.pictures) return resolve([]);
      var chosen = [];
      ask(said || entry.name + ': your three pictures');
      pictures.forEach(function (name) {
        var button = bigButton((signs[name] || '') + ' ' + name, function () {
          chosen.push(name);
          button.disabled = true;
          if (chosen.length === 3) resolve(chosen);
        }, name);
        button.dataset.picture = name;
      });
      bigButton('Back', function () { resolve(null); }).dataset.back = '';
    }).then(function (chosen) {
      if (!chosen) return null;
      return call('key', {method: 'POST', headers: {'Content-Type': 'application/json'},
                          body: JSON.stringify(chosen.length ? {pupil: entry.name, pictures: chosen} : {pupil: entry.name})})
        .then(function (response) {
          if (response.status === 403) return keyFor(entry, pictures, 'Not those pictures. Try again, ' + entry.name + '.');
          if (response.status === 429) throw new Error('too many wrong pictures: ask the teacher, or try again later');
          if (!response.ok) throw new Error('the class server answered ' + response.status);
          return response.json().then(function (body) {
            var kept = load(keysItem, {});
            kept[entry.name] = body.key;
            store(keysItem, kept);
            return body.key;
          });
        }, function () {
          throw new Error('the class server cannot be reached');
        });
    });
  }

  function pick() {
    return roll().then(function (body) {
      return new Promise(function (resolve) {
        function names(said) {
          ask(said || (body.pupils.length ? 'Who is playing?' : body.offline ? 'The class server cannot be reached'
                                                                          : 'The class has no pupils yet'));
          body.pupils.forEach(function (entry) {
            bigButton(entry.name, function () {
              keyFor(entry, body.pictures).then(function (key) {
                if (!key) return names();
                who.hidden = true;
                resolve(entry.name);
              }, function (e) { names(e.message.charAt(0).toUpperCase() + e.message.slice(1)); });
            });
          });
        }
        names();
      });
    });
  }

  // --- the pack the teacher assigned: fetched when it changed, checked and kept by the page as a
  // pack opened by hand; the one kept plays when the server cannot be reached, and the bundled
  // words when none is assigned.
  function pack(name, open, keptPack) {
    var packs = load(packsItem, {}), had = packs[name];
    var key = load(keysItem, {})[name];
    function forget() {
      delete packs[name];
      store(packsItem, packs);
    }
    function kept() { return had ? keptPack(had.name) : Promise.resolve(null); }
    return call('pack', {headers: authorized(key, had ? {'If-None-Match': had.etag} : {})}).then(function (response) {
      if (response.status === 304) {
        return keptPack(had.name).then(function (files) {
          if (files) return files;
          had = null;  // the kept one is gone: the whole pack once more
          return pack(name, open, keptPack);
        });
      }
      if (response.status === 404) {
        forget();
        return null;
      }
      if (response.status === 401) {
        // The teacher erased the child and maybe added them again: a new key at the next pick.
        var keys = load(keysItem, {});
        delete keys[name];
        store(keysItem, keys);
        return kept();
      }
      if (!response.ok) return kept();
      var packName = decodeURIComponent(response.headers.get('X-Pack-Name') || 'class pack');
      var etag = response.headers.get('ETag') || '';
      return response.arrayBuffer().then(function (buffer) {
        return open(packName, new Uint8Array(buffer));
      }).then(function (files) {
        packs[name] = {name: packName, etag: etag};
        store(packsItem, packs);
        return files;
      });
    }, kept);
  }

  // At the start: who is playing (not asked again right after a pick from the header), then their pack.
  function atStart(open, keptPack) {
    send();
    var chosen = sessionStorage.getItem('spellpondervat-chosen');
    sessionStorage.removeItem('spellpondervat-chosen');
    var picked = chosen && load(keysItem, {})[chosen] ? Promise.resolve(chosen) : pick();
    return picked.then(function (name) {
      pupil = name;
      record.choose(name);
      return pack(name, open, keptPack);
    });
  }

  function whoIsPlaying(always) {
    return always || !pupil ? pick() : Promise.resolve(pupil);
  }

  // --- the rows: each scene the game has recorded and the server has not confirmed goes into
  // the outbox (the browser's storage), which is sent at once and again later until confirmed.
  var readAt = 0;
  function collect() {
    if (!pupil) return;
    var changed;
    try { changed = Module.FS.stat(record.file).mtime.getTime(); } catch (e) { return; }
    if (changed <= readAt) return;
    readAt = changed;
    var text = withStrings([record.file, pupil, device()], function (path, player, id) {
      return Module.UTF8ToString(Module._spellpondervatClassRows(path, player, id));
    });
    if (text[0] === '!') return console.warn('spellpondervat: the rows cannot be read: ' + text.slice(1));
    var sent = load(sentItem, {}), outbox = load(outboxItem, []), mine = sent[pupil] || {};
    var waiting = {};
    outbox.forEach(function (item) { waiting[item.pupil + '\n' + item.row.game + '\n' + item.row.scene] = true; });
    var added = 0;
    JSON.parse(text).forEach(function (row) {
      if ((mine[row.game] || 0) >= row.scene || waiting[pupil + '\n' + row.game + '\n' + row.scene]) return;
      outbox.push({pupil: pupil, row: row});
      ++added;
    });
    if (added) {
      store(outboxItem, outbox);
      send();
    }
  }

  function withStrings(texts, use) {
    var pointers = texts.map(function (text) {
      var bytes = Module.lengthBytesUTF8(text) + 1, pointer = Module._malloc(bytes);
      Module.stringToUTF8(text, pointer, bytes);
      return pointer;
    });
    try {
      return use.apply(null, pointers);
    } finally {
      pointers.forEach(function (pointer) { Module._free(pointer); });
    }
  }

  // Sends the outbox, a pupil's rows at a time; what the server confirmed leaves it. Tried again
  // later (and when the browser is online again) while rows wait. The page's tests read
  // window.classSends (batches confirmed).
  var sending = false, retry = null, wait = retryMs;
  function send() {
    if (sending) return;
    var outbox = load(outboxItem, []), keys = load(keysItem, {});
    var item = outbox.filter(function (i) { return keys[i.pupil]; })[0];
    if (!item) return;
    var batch = outbox.filter(function (i) { return i.pupil === item.pupil; }).slice(0, 500);
    sending = true;
    call('scenes', {method: 'POST', headers: authorized(keys[item.pupil], {'Content-Type': 'application/json'}),
                    body: JSON.stringify({rows: batch.map(function (i) { return i.row; })})})
      .then(function (response) {
        // Refused for good (a row the server cannot take): dropped, so the rest can go.
        if (response.status === 400 || response.status === 413) console.warn('spellpondervat: the class server refused rows');
        else if (response.status === 401) {
          var kept = load(keysItem, {});
          delete kept[item.pupil];
          store(keysItem, kept);
          throw new Error('the key was withdrawn');
        } else if (!response.ok) throw new Error('the class server answered ' + response.status);
        confirmed(batch);
        sending = false;
        wait = retryMs;
        window.classSends = (window.classSends || 0) + 1;
        send();
      }).catch(function () {
        sending = false;
        later();
      });
  }
  function confirmed(batch) {
    var sent = load(sentItem, {}), done = {};
    batch.forEach(function (i) {
      var mine = sent[i.pupil] = sent[i.pupil] || {};
      mine[i.row.game] = Math.max(mine[i.row.game] || 0, i.row.scene);
      done[i.pupil + '\n' + i.row.game + '\n' + i.row.scene] = true;
    });
    store(sentItem, sent);
    store(outboxItem, load(outboxItem, []).filter(function (i) { return !done[i.pupil + '\n' + i.row.game + '\n' + i.row.scene]; }));
  }
  function later() {
    if (retry) return;
    retry = setTimeout(function () {
      retry = null;
      send();
    }, wait);
    wait = Math.min(wait * 2, retryMostMs);
  }
  window.addEventListener('online', function () {
    wait = retryMs;
    send();
  });

  return {atStart: atStart, whoIsPlaying: whoIsPlaying, onGameWaiting: collect,
          waiting: function () { return load(outboxItem, []).length; }};
})();
