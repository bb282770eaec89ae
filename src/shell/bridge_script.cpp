// The page side of the bridge. One frozen global object, defined before any page script
// runs, so a page can neither replace it nor the fetch it holds on to.
#include "shell/bridge.hpp"

#include <string>

#include "shell/body_parts.hpp"

namespace shell {
namespace {

// Each page call runs through call(), which turns the arguments into text or bytes, then send()
// and post(), and the response goes through answer(), which settles the promise. The first check
// makes a second run in one document return early: the property is neither writable nor
// configurable, so defining it again would throw. The literal is raw, so escapes such as \r\n
// reach the page as written; an ordinary literal would put real line breaks inside quoted strings.
// __deliver is defined before the outer freeze because a frozen object takes no new property, and
// each group is frozen separately because freezing is shallow.
constexpr std::string_view script = R"js((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__APP_SHELL__')) return;
  // Everything the bridge relies on is taken now, before any page script runs: a page
  // may later replace globals and prototypes, and must not thereby see or steer what the
  // bridge sends, nor make a call that the application cannot read safely.
  var base = '@ORIGIN@/';
  var seal = ';seal=@SEAL@';
  var apply = Reflect.apply;
  var fetchRef = window.fetch.bind(window);
  var stringify = JSON.stringify, parse = JSON.parse;
  var freeze = Object.freeze, create = Object.create, defineProperty = Object.defineProperty;
  var keys = Object.keys;
  var encode = encodeURIComponent, toText = String;
  var Bytes = Uint8Array, isView = ArrayBuffer.isView, BufferType = ArrayBuffer;
  var BlobType = Blob, blobBytes = Blob.prototype.arrayBuffer;
  var FormDataType = FormData, formEach = FormData.prototype.forEach, setBytes = Uint8Array.prototype.set;
  var subarray = Uint8Array.prototype.subarray;
  var textBytes = TextEncoder.prototype.encode, textEncoder = new TextEncoder();
  var bytesText = TextDecoder.prototype.decode, textDecoder = new TextDecoder();
  var replace = String.prototype.replace, random = Math.random;
  var then = Promise.prototype.then;
  var resolvedWith = Promise.resolve.bind(Promise), rejectedWith = Promise.reject.bind(Promise);
  var allOf = Promise.all.bind(Promise);
  var later = setTimeout;
  var doc = document;
  var domainOf = Object.getOwnPropertyDescriptor(Document.prototype, 'domain').get;
  var ownDomain = apply(domainOf, doc, []);
  var ownOrigin = location.origin;

  function after(promise, onValue, onError) { return apply(then, promise, [onValue, onError]); }

  // Bytes larger than a part cross in parts, each its own request, so that the engine
  // never holds a whole large body in the application's process (the same size as there).
  var PART = @PART@;

  // Header fields as text, in an object without a prototype (so are fetch's options below):
  // fetch reads members such as "signal" from the options it is given, and a page's getter
  // on Object.prototype must not find them. `extra` is set on top.
  function fields(from, extra, value) {
    var out = create(null), names = keys(from);
    for (var i = 0; i < names.length; i++) out[names[i]] = toText(from[names[i]]);
    if (extra) out[extra] = value;
    return out;
  }

  // The answer goes to onAnswer; only a request that never reached the application fails here.
  function post(url, headers, content, onAnswer) {
    var init = create(null);
    init.method = 'POST';
    init.cache = 'no-store';
    init.credentials = 'omit';
    init.headers = headers;
    init.body = content;
    return after(fetchRef(url, init), onAnswer, function (error) { throw 'bridge unreachable: ' + reason(error); });
  }

  function partId() { return toText(random()).slice(2) + toText(random()).slice(2); }

  // A document that has set document.domain can be scripted by other hosts that did the
  // same; its bridge would then act for them with this origin's grants. Such a document
  // keeps its page, but loses the bridge.
  function relaxed() { return apply(domainOf, doc, []) !== ownDomain; }

  function isBytes(value) {
    return value instanceof BufferType || isView(value) || value instanceof BlobType || value instanceof FormDataType;
  }

  // The body always leaves as a Uint8Array made here: a Blob or a form is read into one
  // first, so the request never carries anything but plain bytes.
  // Bytes that need reading first (a Blob, a form) come as a promise; the rest at once.
  function toBytes(value) {
    if (value instanceof BlobType) return after(apply(blobBytes, value, []), function (b) { return new Bytes(b); });
    if (value instanceof FormDataType) return formBytes(value);
    if (value instanceof BufferType) return new Bytes(value);
    return new Bytes(value.buffer, value.byteOffset, value.byteLength);
  }

  function utf8(text) { return apply(textBytes, textEncoder, [text]); }

  // A form as multipart/form-data bytes, files included. The engine's own encoder cannot
  // read a form that holds a Blob in every context, so the bridge writes the parts itself.
  // The first line names the boundary, as in every such body.
  function formBytes(form) {
    var boundary = '----zel-form-' + toText(random()).slice(2) + toText(random()).slice(2);
    var entries = [];
    apply(formEach, form, [function (value, key) { entries[entries.length] = [key, value]; }]);
    function quoted(text) { return apply(replace, toText(text), [/[\r\n"]/g, function (c) { return c === '"' ? '%22' : c === '\r' ? '%0D' : '%0A'; }]); }
    var chunks = [], pending = [];
    for (var i = 0; i < entries.length; i++) {
      var key = entries[i][0], value = entries[i][1];
      var head = '--' + boundary + '\r\nContent-Disposition: form-data; name="' + quoted(key) + '"';
      if (value instanceof BlobType) {
        head += '; filename="' + quoted(value.name === undefined ? 'blob' : value.name) + '"\r\nContent-Type: ' +
          (value.type || 'application/octet-stream') + '\r\n\r\n';
        chunks[chunks.length] = utf8(head);
        pending[pending.length] = [chunks.length, apply(blobBytes, value, [])];
        chunks[chunks.length] = null;
      } else {
        head += '\r\n\r\n' + apply(replace, toText(value), [/\r\n|\r|\n/g, '\r\n']);
        chunks[chunks.length] = utf8(head);
      }
      chunks[chunks.length] = utf8('\r\n');
    }
    chunks[chunks.length] = utf8('--' + boundary + '--\r\n');
    var waits = [];
    for (var j = 0; j < pending.length; j++) waits[j] = pending[j][1];
    return after(allOf(waits), function (files) {
      for (var k = 0; k < pending.length; k++) chunks[pending[k][0]] = new Bytes(files[k]);
      var size = 0;
      for (var m = 0; m < chunks.length; m++) size += chunks[m].length;
      var out = new Bytes(size);
      for (var n = 0, at = 0; n < chunks.length; at += chunks[n].length, n++) apply(setBytes, out, [chunks[n], at]);
      return out;
    });
  }

  // Resolves with the operation's answer, rejects with its failure (a string for every
  // failure of the application's own).
  function call(operation, args, headers) {
    var name = toText(operation);
    if (relaxed()) return rejectedWith('not allowed: ' + name);
    var bytes = isBytes(args);
    headers = fields(headers || create(null), 'content-type', (bytes ? 'application/octet-stream' : 'text/plain;charset=UTF-8') + seal);
    var text = bytes ? '' : stringify(args === undefined ? {} : args);
    var body = bytes ? toBytes(args) : text === undefined ? '' : toText(text);
    var url = base + encode(name);
    function send(content) {
      if (relaxed()) return rejectedWith('not allowed: ' + name);
      if (typeof content === 'string' || content.length <= PART) return post(url, headers, content, answer);
      // Part after part; every part but the last is answered 204, the last with the call's answer.
      var id = partId(), total = content.length;
      function from(offset) {
        if (relaxed()) return rejectedWith('not allowed: ' + name);
        var end = offset + PART < total ? offset + PART : total;
        var piece = apply(subarray, content, [offset, end]);
        return post(url, fields(headers, 'x-zel-part', id + ' ' + offset + ' ' + total), piece, function (response) {
          if (end === total || response.status !== 204) return answer(response);
          return from(end);
        });
      }
      return from(0);
    }
    // Text and plain bytes leave at once; only what must be read first waits for it.
    if (typeof body === 'string' || body instanceof Bytes) return send(body);
    return after(body, send, function (error) { throw 'cannot read the bytes to send: ' + reason(error); });
  }

  function reason(error) { return error && error.message ? error.message : toText(error); }

  // A page can count on every failure being a string. The application's own failures are
  // JSON strings; any other failing answer becomes text here: failing JSON of another kind
  // as its JSON text, a body that is not JSON as UTF-8 (malformed bytes as U+FFFD), and an
  // empty one as "failed with status N".
  function answer(response) {
    var type = response.headers.get('content-type') || '';
    var json = type.indexOf('application/json') === 0, ok = response.ok, status = response.status;
    var parts = response.headers.get('x-zel-parts');
    var content = parts ? partsOf(parts) : json ? response.text() : response.arrayBuffer();
    return after(content, function (content) {
      if (!json) {
        if (ok) return new Bytes(content);
        var text = apply(bytesText, textDecoder, [new Bytes(content)]);
        throw text === '' ? 'failed with status ' + status : text;
      }
      var value;
      try { value = parse(content); } catch (error) { throw 'unreadable answer: ' + reason(error); }
      if (ok) return value;
      throw typeof value === 'string' ? value : stringify(value);
    }, function (error) {
      throw 'bridge unreachable: ' + reason(error);
    });
  }

  // An answer larger than a part: "<id> <size>", its parts fetched one after another.
  function partsOf(header) {
    var space = header.indexOf(' ');
    var id = header.slice(0, space), size = +header.slice(space + 1);
    var out = new Bytes(size);
    var partHeaders = fields(create(null), 'content-type', 'text/plain;charset=UTF-8' + seal);
    function from(offset) {
      if (offset >= size) return out.buffer;
      return post(base + '.part/' + id + '/' + offset, partHeaders, '', function (response) {
        // A failing answer rejects with its failure.
        if (!response.ok) return answer(response);
        return after(response.arrayBuffer(), function (piece) {
          apply(setBytes, out, [new Bytes(piece), offset]);
          return from(offset + piece.byteLength);
        });
      });
    }
    return from(0);
  }

  function op(name) {
    return function (args) { return call(name, args); };
  }

  // event name -> (listener id -> handler); objects without a prototype, so that neither
  // a name nor a page's change to Object.prototype or Map.prototype reaches a handler.
  var listeners = create(null);
  var nextId = 1;

  function listen(event, handler) {
    if (typeof handler !== 'function') return rejectedWith('handler must be a function');
    event = toText(event);
    return after(call('event:listen', { event: event }), function () {
      var id = nextId++;
      var set = listeners[event] || (listeners[event] = create(null));
      set[id] = handler;
      return function unlisten() { return shell.event.unlisten(event, id); };
    });
  }

  function unlisten(event, id) {
    event = toText(event);
    return after(call('event:unlisten', { event: event, id: id }), function () {
      var set = listeners[event];
      if (set) delete set[id];
      return null;
    });
  }

  // Called by the application with the event name, the payload as JSON text and the
  // origin it checked the grant for; a document of another origin (the page moved on
  // meanwhile) or one that relaxed its domain gets nothing.
  function deliver(event, payloadText, origin) {
    if (origin !== ownOrigin || relaxed()) return;
    var set = listeners[event];
    if (!set) return;
    var payload;
    try { payload = parse(payloadText); } catch (e) { return; }
    var ids = keys(set);
    for (var i = 0; i < ids.length; i++) {
      var handler = set[ids[i]];
      try { handler({ event: event, payload: payload }); } catch (e) { later(function () { throw e; }); }
    }
  }

  var shell = {
    invoke: function (command, args, options) {
      return call(command, args, options && options.headers);
    },
    event: freeze({
      listen: listen,
      unlisten: unlisten,
      emit: function (event, payload) { return call('event:emit', { event: toText(event), payload: payload === undefined ? null : payload }); },
      emitTo: function (target, event, payload) {
        return call('event:emit-to', { target: toText(target), event: toText(event), payload: payload === undefined ? null : payload });
      }
    }),
    app: freeze({
      getName: op('app:name'), getVersion: op('app:version'), getIdentifier: op('app:identifier'),
      getPackageKind: op('app:package-kind'), getShellVersion: op('app:shell-version')
    }),
    os: freeze({
      arch: op('os:arch'), exeExtension: op('os:exe-extension'), family: op('os:family'), locale: op('os:locale'),
      type: op('os:type'), platform: op('os:platform'), version: op('os:version')
    }),
    opener: freeze({
      openUrl: function (url) { return call('opener:open-url', { url: toText(url) }); },
      revealItem: function (path) { return call('opener:reveal-item', { path: toText(path) }); }
    }),
    dialog: freeze({
      save: function (options) { return call('dialog:save', options || {}); },
      open: function (options) { return call('dialog:open', options || {}); },
      message: function (message, options) { return call('dialog:message', { message: toText(message), options: options || {} }); },
      confirm: function (message, options) { return call('dialog:confirm', { message: toText(message), options: options || {} }); }
    }),
    fs: freeze({
      writeFile: function (path, data) { return call('fs:write-file', data, { 'x-path': encode(toText(path)) }); },
      writeTextFile: function (path, text) {
        return call('fs:write-file', new TextEncoder().encode(toText(text)), { 'x-path': encode(toText(path)) });
      },
      readFile: function (path) { return call('fs:read-file', { path: toText(path) }); }
    }),
    autostart: freeze({
      enable: op('autostart:enable'), disable: op('autostart:disable'), isEnabled: op('autostart:is-enabled')
    }),
    window: freeze({
      isVisible: op('window:is-visible'), isFocused: op('window:is-focused'), isMaximized: op('window:is-maximized'),
      isMinimized: op('window:is-minimized'), title: op('window:title'), innerSize: op('window:inner-size'),
      scaleFactor: op('window:scale-factor'), toggleMaximize: op('window:toggle-maximize'),
      setSize: function (width, height) { return call('window:set-size', { width: width, height: height }); },
      show: op('window:show'), hide: op('window:hide'), close: op('window:close')
    }),
    deepLink: freeze({ register: function (scheme) { return call('deep-link:register', { scheme: toText(scheme) }); } }),
    updater: freeze({ check: op('updater:check') })
  };
  defineProperty(shell, '__deliver', { value: deliver });
  defineProperty(window, '__APP_SHELL__', { value: freeze(shell), enumerable: false, writable: false, configurable: false });

  // Pages are shown no native message boxes unless a grant allows it: alert then shows
  // nothing, and confirm answers with a promise that the refusal rejects.
  window.alert = function (message) { call('dialog:message', { message: toText(message), options: {} }).catch(function () {}); };
  window.confirm = function (message) { return call('dialog:confirm', { message: toText(message), options: {} }); };
})();)js";

}  // namespace

// Fills three placeholders in a copy of the template, so the page holds the origin, the seal and
// the part size as literals and need not ask for them. Both arguments land inside single-quoted
// JavaScript strings without escaping, so neither may contain a quote, a backslash or a line
// break; otherwise the script would fail to parse or carry different text, and a script that does
// not parse defines no __APP_SHELL__. Each placeholder stands once in the template and each
// replace fills the first match only, so further script code must use the variable that holds the
// value, not the placeholder again.
std::string bridge_script(std::string_view scheme_origin, std::string_view seal) {
    // The template stays unchanged; each call edits its own copy. The script's listeners and
    // nextId belong to one document, so ids start at 1 in each. listen() stores a handler only
    // after event:listen succeeds, so an event delivered earlier passes it by; unlisten() deletes
    // only after its own success, so the handler may still run until then. deliver() takes the ids
    // before calling anything. They are integer keys, which enumerate in ascending order, so
    // handlers run in the order they were stored and share one parsed payload. An exception is
    // rethrown from a timer, which lets the next handler run.
    std::string out(script);
    // The number goes in bare, as a JavaScript literal. With a part size of 4, a body of 4 bytes
    // leaves whole, while one of 10 leaves as offsets 0, 4 and 8 with lengths 4, 4 and 2, each
    // part's header giving the id, the offset and the total 10. A status other than 204 before the
    // last part ends the transfer and becomes the call's answer. Text is never split. The pieces
    // are views of the same memory, read as each request is made, so a page must leave a buffer
    // alone until its call settles.
    out.replace(out.find("@PART@"), 6, std::to_string(body_part_size));
    out.replace(out.find("@ORIGIN@"), 8, scheme_origin);
    // The seal becomes a parameter of the content type on each request, after
    // "application/octet-stream" or "text/plain;charset=UTF-8". fields() sets that header last, so
    // it replaces a "content-type" entry the page passed in. Requests for the parts of a large
    // answer carry the seal as well, as text/plain with an empty body. A form's bytes go out as
    // application/octet-stream too, with the boundary readable only from their first line. For a
    // text field followed by a file, formBytes() fills chunks 0 to 2, leaves chunk 3 null for the
    // file, adds chunks 4 and 5, and sets chunk 3 once the file is read.
    out.replace(out.find("@SEAL@"), 6, seal);
    // With the values in place, the script settles calls as follows. A successful JSON answer
    // resolves with its parsed value, so a body of null gives null; a successful answer of another
    // type resolves with a Uint8Array, which may be empty. A failing JSON string rejects with that
    // string, and a failing object with its JSON text. A failing answer with an empty body that is
    // not JSON rejects with, for status 500, "failed with status 500". An empty body marked as
    // JSON cannot be parsed and rejects as an unreadable answer. The type test is a case-sensitive
    // prefix match, so a charset parameter does not disturb it.
    return out;
}

}  // namespace shell
