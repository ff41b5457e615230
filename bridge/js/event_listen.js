(function () {
  const name = '__internal_unstable_listeners_object_id__';
  if (window[name] === undefined) {
    Object.defineProperty(window, name, { value: Object.create(null) });
  }
  const registry = window[name];
  const event = __TEMPLATE_event__;
  if (registry[event] === undefined) {
    Object.defineProperty(registry, event, { value: Object.create(null), configurable: true });
  }
  Object.defineProperty(registry[event], __TEMPLATE_id__, {
    value: { target: __TEMPLATE_target__, handlerId: __TEMPLATE_handler__ },
    configurable: true,
  });
})();
