// Keeps the game, its bundled content and the packs opened, so that the page loads and plays with
// no network after a first visit. The cache is named after the build: a newer build on the server
// is a new worker, which fills a new cache and drops the old one.
'use strict';
const version = '@VERSION@';
const cacheName = 'spellpondervat-' + version;
const files = @FILES@;

self.addEventListener('install', event => {
  // Past the browser's HTTP cache: a new build must not be filled with the old one's files.
  event.waitUntil(caches.open(cacheName)
    .then(cache => cache.addAll(files.map(file => new Request(file, {cache: 'reload'}))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', event => {
  event.waitUntil(caches.keys()
    .then(names => Promise.all(names.filter(n => n.startsWith('spellpondervat-') && n !== cacheName)
                                    .map(n => caches.delete(n))))
    .then(() => self.clients.claim()));
});

// From the cache first; what is not there yet (a pack given by ?pack=URL) is fetched and kept.
// The page's address is the page whatever its query. A class server's answers (the pupils, a
// pupil's pack, the teacher's pages) always come from the server itself: none is kept.
const unkept = ['api/', 'teacher'].map(path => new URL(path, self.registration.scope).href);
self.addEventListener('fetch', event => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== location.origin) return;
  if (unkept.some(start => request.url.startsWith(start))) return;
  event.respondWith(caches.open(cacheName).then(async cache => {
    const found = await cache.match(request, {ignoreSearch: request.mode === 'navigate'});
    if (found) return found;
    const response = await fetch(request);
    if (response.ok && response.type === 'basic') cache.put(request, response.clone());
    return response;
  }));
});
