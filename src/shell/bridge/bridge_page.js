// The bridge as pages see it: one frozen global object, defined before any page script
// runs. It holds nothing a page could not have itself: each call goes, as plain data, to
// the bridge's machinery in the application's own script world (bridge_world.js), which
// alone knows how to reach the application. A page that bends the built-ins used here
// bends only its own calls.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__APP_SHELL__')) return;
  var CALL = 'zel-bridge:call', ANSWER = 'zel-bridge:answer', EVENT = 'zel-bridge:event', RELAXED = 'zel-bridge:relaxed';
  var apply = Reflect.apply;
  var doc = document;
  var dispatch = EventTarget.prototype.dispatchEvent, addListener = EventTarget.prototype.addEventListener;
  var Custom = CustomEvent, PromiseType = Promise;
  var stringify = JSON.stringify, parse = JSON.parse;
  var freeze = Object.freeze, create = Object.create, defineProperty = Object.defineProperty, keys = Object.keys;
  var toText = String, encode = encodeURIComponent, random = Math.random;
  var isView = ArrayBuffer.isView, BufferType = ArrayBuffer, BlobType = Blob, FormDataType = FormData;
  var formEach = FormData.prototype.forEach;
  var later = setTimeout;
  var detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;
  var domainSlot = Object.getOwnPropertyDescriptor(Document.prototype, 'domain');
  var relaxed = false;

  // Any assignment to document.domain, its own value included, lets other hosts that did
  // the same script this document. The setter is replaced, for good, by one that first
  // takes the bridge away from this document (here and in the bridge's own world).
  function relax() {
    if (!relaxed) {
      relaxed = true;
      apply(dispatch, doc, [new Custom(RELAXED)]);
    }
  }
  defineProperty(Document.prototype, 'domain', {
    configurable: false, enumerable: domainSlot.enumerable, get: domainSlot.get,
    set: function (value) { if (this === doc) relax(); return apply(domainSlot.set, this, [value]); }
  });

  var waiting = create(null);
  var prefix = toText(random()).slice(2) + '-', nextCall = 1;

  apply(addListener, doc, [ANSWER, function (e) {
    var detail = apply(detailOf, e, []);
    if (!detail || typeof detail !== 'object') return;
    var id = detail.id, settle = waiting[id];
    if (!settle) return;
    delete waiting[id];
    settle(detail);
  }]);

  function isBytes(value) {
    return value instanceof BufferType || isView(value) || value instanceof BlobType || value instanceof FormDataType;
  }

  // Resolves with the operation's answer, rejects with its failure (always a string).
  function call(operation, args, headers) {
    var name = toText(operation);
    if (relaxed) return PromiseType.reject('not allowed: ' + name);
    var request = create(null);
    request.id = prefix + nextCall++;
    request.operation = name;
    if (headers && typeof headers === 'object') {
      var h = create(null), names = keys(headers);
      for (var i = 0; i < names.length; i++) h[names[i]] = toText(headers[names[i]]);
      request.headers = h;
    }
    if (args instanceof FormDataType) {
      // A form crosses as its entries; the bridge's world writes the body.
      var entries = [];
      apply(formEach, args, [function (value, key) { entries[entries.length] = [key, value]; }]);
      request.kind = 'form';
      request.entries = entries;
    } else if (isBytes(args)) {
      request.kind = 'bytes';
      request.bytes = args;
    } else {
      var text = stringify(args === undefined ? {} : args);
      request.kind = 'json';
      request.text = text === undefined ? '' : toText(text);
    }
    return new PromiseType(function (resolve, reject) {
      waiting[request.id] = function (answer) {
        if (typeof answer.failure === 'string') return reject(answer.failure);
        if (typeof answer.json === 'string') return resolve(parse(answer.json));
        resolve(answer.bytes);
      };
      apply(dispatch, doc, [new Custom(CALL, { detail: request })]);
    });
  }

  function op(name) {
    return function (args) { return call(name, args); };
  }

  // event name -> (listener id -> handler); objects without a prototype, so that neither
  // a name nor a page's change to Object.prototype reaches a handler.
  var listeners = create(null);
  var nextId = 1;

  function listen(event, handler) {
    if (typeof handler !== 'function') return PromiseType.reject('handler must be a function');
    event = toText(event);
    return call('event:listen', { event: event }).then(function () {
      var id = nextId++;
      var set = listeners[event] || (listeners[event] = create(null));
      set[id] = handler;
      return function unlisten() { return shell.event.unlisten(event, id); };
    });
  }

  function unlisten(event, id) {
    event = toText(event);
    return call('event:unlisten', { event: event, id: id }).then(function () {
      var set = listeners[event];
      if (set) delete set[id];
      return null;
    });
  }

  // Events come from the bridge's world, which has checked that they are meant for this
  // document's origin: [name, payload as JSON text].
  apply(addListener, doc, [EVENT, function (e) {
    var detail = apply(detailOf, e, []);
    if (relaxed || !detail || typeof detail[0] !== 'string' || typeof detail[1] !== 'string') return;
    var event = detail[0], set = listeners[event];
    if (!set) return;
    var payload;
    try { payload = parse(detail[1]); } catch (error) { return; }
    var ids = keys(set);
    for (var i = 0; i < ids.length; i++) {
      var handler = set[ids[i]];
      try { handler({ event: event, payload: payload }); } catch (error) { later(function () { throw error; }); }
    }
  }]);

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
  defineProperty(window, '__APP_SHELL__', { value: freeze(shell), enumerable: false, writable: false, configurable: false });

  // Pages are shown no native message boxes unless a grant allows it: alert then shows
  // nothing, and confirm answers with a promise that the refusal rejects.
  window.alert = function (message) { call('dialog:message', { message: toText(message), options: {} }).catch(function () {}); };
  window.confirm = function (message) { return call('dialog:confirm', { message: toText(message), options: {} }); };
})();
