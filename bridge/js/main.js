(function () {
  __TEMPLATE_freeze_prototype__
  const pattern = __TEMPLATE_pattern__;
  const osName = __TEMPLATE_os_name__;
  const protocolScheme = __TEMPLATE_protocol_scheme__;
  const internals = window.__KESTRIN_INTERNALS__;
  const define = (target, key, value) => Object.defineProperty(target, key, { value });

  function deepFreeze(object) {
    for (const key of Object.getOwnPropertyNames(object)) {
      const value = object[key];
      if (value && typeof value === 'object') deepFreeze(value);
    }
    return Object.freeze(object);
  }

  // Pattern and dispatcher.
  define(internals, '__KESTRIN_PATTERN__', deepFreeze(pattern));
  define(
    internals,
    'ipc',
    Object.freeze(function ipc(message) {
      internals.postMessage(message);
    }),
  );

  // Callback registry.
  const callbacks = new Map();

  function freshId() {
    const draw = new Uint32Array(1);
    do {
      window.crypto.getRandomValues(draw);
    } while (callbacks.has(draw[0]));
    return draw[0];
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function transformCallback(callback, once = false) {
    const id = freshId();
    callbacks.set(id, (data) => {
      if (once) unregisterCallback(id);
      return callback && callback(data);
    });
    return id;
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn(
        `[KESTRIN] Couldn't find callback id ${id}. This can happen when the page is ` +
          'reloaded while the shell is still working on a call.',
      );
    }
  }

  // Calls made before the dispatcher exists wait here.
  const queued = [];
  let polling = false;

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((result) => {
        resolve(result);
        unregisterCallback(error);
      }, true);
      const error = transformCallback((e) => {
        reject(e);
        unregisterCallback(callback);
      }, true);
      const send = () => internals.ipc({ cmd, callback, error, payload, options });
      if (internals.ipc) {
        send();
        return;
      }
      queued.push(send);
      if (!polling) {
        polling = true;
        const timer = setInterval(() => {
          if (!internals.ipc) return;
          clearInterval(timer);
          for (const next of queued.splice(0)) next();
        }, 50);
      }
    });
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    const path = encodeURIComponent(filePath);
    return osName === 'windows'
      ? `${protocolScheme}://${protocol}.localhost/${path}`
      : `${protocol}://localhost/${path}`;
  }

  define(internals, 'transformCallback', transformCallback);
  define(internals, 'unregisterCallback', unregisterCallback);
  define(internals, 'runCallback', runCallback);
  define(internals, 'callbacks', callbacks);
  define(internals, 'invoke', invoke);
  define(internals, 'convertFileSrc', convertFileSrc);

  // Event emitter: the shell calls it with an event and the ids of the listeners that
  // match; each listener gets its own copy carrying its id.
  define(window, '__internal_unstable_listeners_function_id__', function (event, ids) {
    const registry = window['__internal_unstable_listeners_object_id__'];
    const listeners = registry && registry[event.event];
    if (!listeners) return;
    for (const id of ids) {
      const listener = listeners[id];
      if (listener) runCallback(listener.handlerId, { ...event, id });
    }
  });
})();
