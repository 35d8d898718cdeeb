// Keeps one build of the page for visits without a network. write-worker
// fills in the build's name and every file of the folder with its SHA-256.
//
// A page load is served wholly from the network, as if there were no worker,
// or, when its navigation cannot reach the server, wholly from the cache:
// never a mix, so vantu.js always runs with the wasm it was built with. The
// cache holds exactly the files listed here, checked against their digests
// before the worker takes over, so it is always one whole build; the next
// build's worker fills a cache of its own and deletes this one.
'use strict';
var BUILD = '@BUILD@';
var FILES = [@FILES@]; // [path, SHA-256]

// Caches are shared by every page of the origin: a portal may serve other
// games, or other builds of this one in other folders.
var scope = self.registration.scope;
var prefix = 'vantu ' + scope + ' ';
var cache_name = prefix + BUILD;

function hex(buffer) {
  return Array.prototype.map.call(new Uint8Array(buffer), function (b) {
    return (b < 16 ? '0' : '') + b.toString(16);
  }).join('');
}

function precache() {
  return caches.open(cache_name).then(function (cache) {
    return Promise.all(FILES.map(function (file) {
      // Past the browser's HTTP cache, which may hold an older build's file.
      return fetch(file[0], {cache: 'no-cache'}).then(function (response) {
        if (!response.ok) throw new Error(file[0] + ': ' + response.status);
        return response.clone().arrayBuffer().then(function (bytes) {
          return crypto.subtle.digest('SHA-256', bytes);
        }).then(function (digest) {
          // The server already has another build: this one is not kept.
          if (hex(digest) !== file[1]) throw new Error(file[0] + ' is not the file of build ' + BUILD);
          return cache.put(file[0], response);
        });
      });
    }));
  }).catch(function (e) {
    return caches.delete(cache_name).then(function () { throw e; });
  });
}

self.addEventListener('install', function (event) {
  event.waitUntil(precache().then(function () { return self.skipWaiting(); }));
});

self.addEventListener('activate', function (event) {
  event.waitUntil(caches.keys().then(function (keys) {
    return Promise.all(keys.filter(function (key) {
      return key.indexOf(prefix) === 0 && key !== cache_name;
    }).map(function (key) { return caches.delete(key); }));
  }).then(function () { return self.clients.claim(); }));
});

// The pages that came from the cache, by client id, with when they came.
// A worker may be stopped between two events, and these be forgotten: a
// page's files follow its navigation within a second, long before that.
var offline = {};

function from_cache(url) {
  return caches.open(cache_name).then(function (cache) { return cache.match(url, {ignoreVary: true}); });
}

function navigate(event) {
  // Asking the server each time: a page the browser's HTTP cache gave while
  // the server is gone would load its files from a network that fails.
  return fetch(new Request(event.request, {cache: 'no-cache'})).catch(function (error) {
    var url = new URL(event.request.url);
    url.search = url.hash = '';
    if (/\/$/.test(url.pathname)) url = new URL('index.html', url);
    return from_cache(url.href).then(function (response) {
      if (!response) throw error;
      var now = Date.now();
      for (var id in offline)
        if (now - offline[id] > 60000) delete offline[id];
      if (event.resultingClientId) offline[event.resultingClientId] = now;
      return response;
    });
  });
}

function load(event) {
  var request = event.request;
  if (event.clientId in offline)
    return from_cache(request).then(function (response) { return response || fetch(request); });
  return fetch(request).catch(function (error) {
    return from_cache(request).then(function (response) {
      if (!response) throw error;
      return response;
    });
  });
}

self.addEventListener('fetch', function (event) {
  var request = event.request;
  if (request.method !== 'GET' || request.url.indexOf(scope) !== 0) return;
  if (request.mode === 'navigate')
    event.respondWith(navigate(event));
  else if (event.clientId in offline || !event.clientId)
    event.respondWith(load(event));
  // A page from the network gets its files as if there were no worker; what
  // no page asked for (the browser's own fetch of the icon) may come from
  // the cache when the network fails.
});
