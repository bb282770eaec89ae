// The bridge's machinery. It runs in a script world of the application's own, apart from
// the page's: it shares the document with the page but no JavaScript object, so nothing a
// page does to its own globals, prototypes or a frame's window reaches the built-ins used
// here, the seal, or a request to the bridge scheme. The page's world holds only the thin
// API object (bridge_page.js); the two talk through events on the document whose details
// are plain data, copied by the engine when they cross from one world to the other.
(function () {
  'use strict';
  var base = '@ORIGIN@/';
  var seal = ';seal=@SEAL@';
  // Bytes larger than a part cross in parts, each its own request, so that the engine
  // never holds a whole large body in the application's process (the same size as there).
  var PART = @PART@;
  var CALL = 'zel-bridge:call', ANSWER = 'zel-bridge:answer', EVENT = 'zel-bridge:event', RELAXED = 'zel-bridge:relaxed';

  var doc = document;
  var ownDomain = doc.domain;
  var ownOrigin = location.origin;
  var relaxedMark = false;

  // A document that has set document.domain, to any value, can be scripted by other hosts
  // that did the same; its bridge would then act for them with this origin's grants. Such
  // a document keeps its page, but loses the bridge. The page world reports every
  // assignment; a changed value is seen here too.
  function relaxed() { return relaxedMark || doc.domain !== ownDomain; }

  // Header fields as text, in an object without a prototype.
  function fields(from, extra, value) {
    var out = Object.create(null);
    if (from && typeof from === 'object') {
      var names = Object.keys(from);
      for (var i = 0; i < names.length; i++) out[names[i]] = String(from[names[i]]);
    }
    if (extra) out[extra] = value;
    return out;
  }

  // The answer goes to onAnswer; only a request that never reached the application fails here.
  function post(url, headers, content, onAnswer) {
    return fetch(url, { method: 'POST', cache: 'no-store', credentials: 'omit', headers: headers, body: content })
      .then(onAnswer, function (error) { throw 'bridge unreachable: ' + reason(error); });
  }

  function token() { return String(Math.random()).slice(2) + String(Math.random()).slice(2); }

  function reason(error) { return error && error.message ? error.message : String(error); }

  // Whatever came from the page as bytes becomes a Uint8Array made here before it is sent:
  // the request never carries anything but plain bytes of this world. What the page
  // handed over is already this world's own copy (the engine cloned it on the way).
  function toBytes(request) {
    var value = request.bytes;
    if (request.kind === 'form') return formBytes(request.entries);
    if (value instanceof Blob) return value.arrayBuffer().then(function (b) { return new Uint8Array(b); });
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    return null;
  }

  function utf8(text) { return new TextEncoder().encode(text); }

  // A form as multipart/form-data bytes, files included. The engine's own encoder cannot
  // read a form that holds a Blob in every context, so the bridge writes the parts itself.
  // The page world hands the form over as [name, text or Blob] pairs.
  function formBytes(entries) {
    if (!Array.isArray(entries)) return null;
    var boundary = '----zel-form-' + token();
    function quoted(text) {
      return String(text).replace(/[\r\n"]/g, function (c) { return c === '"' ? '%22' : c === '\r' ? '%0D' : '%0A'; });
    }
    var chunks = [], pending = [];
    for (var i = 0; i < entries.length; i++) {
      var key = entries[i] && entries[i][0], value = entries[i] && entries[i][1];
      var head = '--' + boundary + '\r\nContent-Disposition: form-data; name="' + quoted(key) + '"';
      if (value instanceof Blob) {
        head += '; filename="' + quoted(value.name === undefined ? 'blob' : value.name) + '"\r\nContent-Type: ' +
          quoted(value.type || 'application/octet-stream') + '\r\n\r\n';
        chunks.push(utf8(head));
        pending.push([chunks.length, value.arrayBuffer()]);
        chunks.push(null);
      } else {
        head += '\r\n\r\n' + String(value).replace(/\r\n|\r|\n/g, '\r\n');
        chunks.push(utf8(head));
      }
      chunks.push(utf8('\r\n'));
    }
    chunks.push(utf8('--' + boundary + '--\r\n'));
    return Promise.all(pending.map(function (p) { return p[1]; })).then(function (files) {
      for (var k = 0; k < pending.length; k++) chunks[pending[k][0]] = new Uint8Array(files[k]);
      var size = 0;
      for (var m = 0; m < chunks.length; m++) size += chunks[m].length;
      var out = new Uint8Array(size);
      for (var n = 0, at = 0; n < chunks.length; at += chunks[n].length, n++) out.set(chunks[n], at);
      return out;
    });
  }

  // Resolves with the operation's answer (a JSON text marked as such, or bytes), rejects
  // with its failure (a string for every failure of the application's own).
  function call(request) {
    var name = String(request.operation);
    if (relaxed()) return Promise.reject('not allowed: ' + name);
    var bytes = request.kind === 'bytes' || request.kind === 'form';
    var headers = fields(request.headers, 'content-type', (bytes ? 'application/octet-stream' : 'text/plain;charset=UTF-8') + seal);
    var body = bytes ? toBytes(request) : typeof request.text === 'string' ? request.text : '';
    if (body === null) return Promise.reject('cannot read the bytes to send: not bytes');
    var url = base + encodeURIComponent(name);
    function send(content) {
      if (relaxed()) return Promise.reject('not allowed: ' + name);
      if (typeof content === 'string' || content.length <= PART) return post(url, headers, content, answer);
      // Part after part; every part but the last is answered 204, the last with the call's answer.
      var id = token(), total = content.length;
      function from(offset) {
        if (relaxed()) return Promise.reject('not allowed: ' + name);
        var end = offset + PART < total ? offset + PART : total;
        return post(url, fields(headers, 'x-zel-part', id + ' ' + offset + ' ' + total), content.subarray(offset, end), function (response) {
          if (end === total || response.status !== 204) return answer(response);
          return from(end);
        });
      }
      return from(0);
    }
    if (typeof body === 'string' || body instanceof Uint8Array) return send(body);
    return body.then(send, function (error) { throw 'cannot read the bytes to send: ' + reason(error); });
  }

  // A page can count on every failure being a string. The application's own failures are
  // JSON strings; any other failing answer becomes text here: failing JSON of another kind
  // as its JSON text, a body that is not JSON as UTF-8 (malformed bytes as U+FFFD), and an
  // empty one as "failed with status N". A JSON answer goes on as its text, checked here.
  function answer(response) {
    var type = response.headers.get('content-type') || '';
    var json = type.indexOf('application/json') === 0, ok = response.ok, status = response.status;
    var parts = response.headers.get('x-zel-parts');
    var content = parts ? partsOf(parts) : json ? response.text() : response.arrayBuffer();
    return content.then(function (content) {
      if (!json) {
        if (ok) return { bytes: new Uint8Array(content) };
        var text = new TextDecoder().decode(new Uint8Array(content));
        throw text === '' ? 'failed with status ' + status : text;
      }
      var value;
      try { value = JSON.parse(content); } catch (error) { throw 'unreadable answer: ' + reason(error); }
      if (ok) return { json: content };
      throw typeof value === 'string' ? value : JSON.stringify(value);
    }, function (error) {
      throw 'bridge unreachable: ' + reason(error);
    });
  }

  // An answer larger than a part: "<id> <size>", its parts fetched one after another.
  function partsOf(header) {
    var space = header.indexOf(' ');
    var id = header.slice(0, space), size = +header.slice(space + 1);
    var out = new Uint8Array(size);
    var partHeaders = fields(null, 'content-type', 'text/plain;charset=UTF-8' + seal);
    function from(offset) {
      if (offset >= size) return Promise.resolve(out.buffer);
      return post(base + '.part/' + id + '/' + offset, partHeaders, '', function (response) {
        // A failing answer rejects with its failure.
        if (!response.ok) return answer(response);
        return response.arrayBuffer().then(function (piece) {
          out.set(new Uint8Array(piece), offset);
          return from(offset + piece.byteLength);
        });
      });
    }
    return from(0);
  }

  function reply(id, detail) {
    detail.id = id;
    doc.dispatchEvent(new CustomEvent(ANSWER, { detail: detail }));
  }

  // A call from the page world: {id, operation, kind: 'json' | 'bytes' | 'form', text,
  // bytes, entries, headers}. Whoever sent it, the application's gate decides by the
  // document's origin, which the engine sets on the request.
  doc.addEventListener(CALL, function (e) {
    var request = e.detail;
    if (!request || typeof request !== 'object' || typeof request.id !== 'string') return;
    var id = request.id;
    var done;
    try {
      done = call(request);
    } catch (error) {
      done = Promise.reject('cannot send the call: ' + reason(error));
    }
    done.then(function (value) { reply(id, value); }, function (failure) {
      reply(id, { failure: typeof failure === 'string' ? failure : reason(failure) });
    });
  });

  doc.addEventListener(RELAXED, function () { relaxedMark = true; });

  // Called by the application with the event name, the payload as JSON text and the
  // origin it checked the grant for; a document of another origin (the page moved on
  // meanwhile) or one that relaxed its domain gets nothing.
  globalThis.__zelDeliver = function (event, payloadText, origin) {
    if (origin !== ownOrigin || relaxed()) return;
    doc.dispatchEvent(new CustomEvent(EVENT, { detail: [String(event), String(payloadText)] }));
  };
})();
