Object.defineProperty(window, '__KESTRIN_EVENT_PLUGIN_INTERNALS__', {
  value: { unregisterListener: __TEMPLATE_remover__ },
});
