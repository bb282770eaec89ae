// The page side of the bridge. One frozen global object, defined before any page script
// runs, so a page can neither replace it nor the fetch it holds on to.
#include "shell/bridge.hpp"

namespace shell {
namespace {

constexpr std::string_view script = R"js((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__APP_SHELL__')) return;
  var base = '@ORIGIN@/';
  var fetchRef = window.fetch.bind(window);
  var stringify = JSON.stringify, parse = JSON.parse;
  var freeze = Object.freeze;

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value) || value instanceof Blob;
  }

  // Resolves with the operation's answer, rejects with its failure (a string for every
  // failure of the application's own).
  function call(operation, args, headers) {
    var init = { method: 'POST', cache: 'no-store', credentials: 'omit', headers: {} };
    if (isBytes(args)) {
      init.body = args;
      init.headers['content-type'] = 'application/octet-stream';
    } else {
      init.body = stringify(args === undefined ? {} : args);
      init.headers['content-type'] = 'text/plain;charset=UTF-8';
    }
    if (headers) Object.keys(headers).forEach(function (k) { init.headers[k] = String(headers[k]); });
    return fetchRef(base + encodeURIComponent(String(operation)), init).then(function (response) {
      var type = response.headers.get('content-type') || '';
      var body = type.indexOf('application/json') === 0
        ? response.text().then(parse)
        : response.arrayBuffer().then(function (b) { return new Uint8Array(b); });
      return body.then(function (value) {
        if (response.ok) return value;
        throw value;
      });
    }, function (error) {
      throw 'bridge unreachable: ' + (error && error.message ? error.message : String(error));
    });
  }

  function op(name) {
    return function (args) { return call(name, args); };
  }

  var listeners = new Map();
  var nextId = 1;

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('handler must be a function');
    event = String(event);
    return call('event:listen', { event: event }).then(function () {
      var id = nextId++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, handler);
      return function unlisten() { return shell.event.unlisten(event, id); };
    });
  }

  function unlisten(event, id) {
    event = String(event);
    return call('event:unlisten', { event: event, id: id }).then(function () {
      var set = listeners.get(event);
      if (set) set.delete(id);
      return null;
    });
  }

  // Called by the application with the event name and the payload as JSON text.
  function deliver(event, payloadText) {
    var set = listeners.get(event);
    if (!set) return;
    var payload;
    try { payload = parse(payloadText); } catch (e) { return; }
    set.forEach(function (handler) {
      try { handler({ event: event, payload: payload }); } catch (e) { setTimeout(function () { throw e; }); }
    });
  }

  var shell = {
    invoke: function (command, args, options) {
      return call(command, args, options && options.headers);
    },
    event: freeze({
      listen: listen,
      unlisten: unlisten,
      emit: function (event, payload) { return call('event:emit', { event: String(event), payload: payload === undefined ? null : payload }); },
      emitTo: function (target, event, payload) {
        return call('event:emit-to', { target: String(target), event: String(event), payload: payload === undefined ? null : payload });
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
      openUrl: function (url) { return call('opener:open-url', { url: String(url) }); },
      revealItem: function (path) { return call('opener:reveal-item', { path: String(path) }); }
    }),
    dialog: freeze({
      save: function (options) { return call('dialog:save', options || {}); },
      open: function (options) { return call('dialog:open', options || {}); },
      message: function (message, options) { return call('dialog:message', { message: String(message), options: options || {} }); },
      confirm: function (message, options) { return call('dialog:confirm', { message: String(message), options: options || {} }); }
    }),
    fs: freeze({
      writeFile: function (path, data) { return call('fs:write-file', data, { 'x-path': encodeURIComponent(String(path)) }); },
      writeTextFile: function (path, text) {
        return call('fs:write-file', new TextEncoder().encode(String(text)), { 'x-path': encodeURIComponent(String(path)) });
      },
      readFile: function (path) { return call('fs:read-file', { path: String(path) }); }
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
    deepLink: freeze({ register: function (scheme) { return call('deep-link:register', { scheme: String(scheme) }); } }),
    updater: freeze({ check: op('updater:check') })
  };
  Object.defineProperty(shell, '__deliver', { value: deliver });
  Object.defineProperty(window, '__APP_SHELL__', { value: freeze(shell), enumerable: false, writable: false, configurable: false });

  // Pages are shown no native message boxes unless a grant allows it: alert then shows
  // nothing, and confirm answers with a promise that the refusal rejects.
  window.alert = function (message) { call('dialog:message', { message: String(message), options: {} }).catch(function () {}); };
  window.confirm = function (message) { return call('dialog:confirm', { message: String(message), options: {} }); };
})();)js";

}  // namespace

std::string bridge_script(std::string_view scheme_origin) {
    std::string out(script);
    auto at = out.find("@ORIGIN@");
    out.replace(at, 8, scheme_origin);
    return out;
}

}  // namespace shell
