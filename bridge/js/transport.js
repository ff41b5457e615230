(function () {
  const processIpcMessage = __TEMPLATE_payload_encoder__;
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  const invokeKey = __TEMPLATE_invoke_key__;
  void osName;
  void fetchChannelDataCommand;

  // Set for good once the scheme route has failed in this document.
  let customProtocolIpcFailed = false;

  function readBody(response, callback, error) {
    const id = response.headers.get('Kestrin-Response') === 'ok' ? callback : error;
    const type = (response.headers.get('content-type') || '').split(',')[0];
    const body =
      type === 'application/json'
        ? response.json()
        : type === 'text/plain'
          ? response.text()
          : response.arrayBuffer();
    return body.then((value) => [id, value]);
  }

  function sendIpcMessage(message) {
    const { cmd, callback, error, payload, options } = message;
    if (!customProtocolIpcFailed) {
      const { contentType, data } = processIpcMessage(payload);
      // A plain record is cheaper than a Headers object; page headers, which may repeat
      // a name in another case, go through Headers so that ours replace theirs.
      let headers;
      if (options && options.headers) {
        headers = new Headers(options.headers);
        headers.set('Content-Type', contentType);
        headers.set('Kestrin-Callback', String(callback));
        headers.set('Kestrin-Error', String(error));
        headers.set('Kestrin-Invoke-Key', invokeKey);
      } else {
        headers = {
          'Content-Type': contentType,
          'Kestrin-Callback': String(callback),
          'Kestrin-Error': String(error),
          'Kestrin-Invoke-Key': invokeKey,
        };
      }
      fetch(window.__KESTRIN_INTERNALS__.convertFileSrc(cmd, 'ipc'), {
        method: 'POST',
        body: data,
        headers,
      })
        .then((response) => readBody(response, callback, error))
        .then(
          ([id, value]) => {
            window.__KESTRIN_INTERNALS__.runCallback(id, value);
          },
          (e) => {
            console.warn(
              'IPC custom protocol failed, Kestrin will now use the postMessage interface instead',
              e,
            );
            customProtocolIpcFailed = true;
            sendIpcMessage(message);
          },
        );
    } else {
      const { data } = processIpcMessage({
        cmd,
        callback,
        error,
        options: { ...options, customProtocolIpcBlocked: customProtocolIpcFailed },
        payload,
        __KESTRIN_INVOKE_KEY__: invokeKey,
      });
      window.ipc.postMessage(data);
    }
  }

  Object.defineProperty(window.__KESTRIN_INTERNALS__, 'postMessage', { value: sendIpcMessage });
})();
