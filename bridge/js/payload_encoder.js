function processIpcMessage(value) {
  if (value instanceof ArrayBuffer || ArrayBuffer.isView(value) || Array.isArray(value)) {
    // A plain array given to fetch() as a body would be sent as its text ("1,2,3"), so
    // an array of byte values travels as the bytes it names.
    return {
      contentType: 'application/octet-stream',
      data: Array.isArray(value) ? new Uint8Array(value) : value,
    };
  }
  const data = JSON.stringify(value, (_key, v) => {
    if (v instanceof Map) return Object.fromEntries(v.entries());
    if (v instanceof Uint8Array) return Array.from(v);
    if (v instanceof ArrayBuffer) return Array.from(new Uint8Array(v));
    if (typeof v === 'object' && v !== null && '__KESTRIN_TO_IPC_KEY__' in v) {
      return v['__KESTRIN_TO_IPC_KEY__']();
    }
    return v;
  });
  return { contentType: 'application/json', data };
}
