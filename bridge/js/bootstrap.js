Object.defineProperty(window, 'isKestrin', { value: true });
if (!('__KESTRIN_INTERNALS__' in window)) {
  Object.defineProperty(window, '__KESTRIN_INTERNALS__', { value: { plugins: {} } });
}
