// The one door to the native side, and the four commands every page shares: local API
// requests, uploads, JSON saves and sync progress.
const bridge = () => {
  const door = window.__vornakel;
  if (!door) throw "ネイティブ機能に接続できません。";
  return door;
};

// A failure arrives as a string (the message) or as {code, message}.
export const failureText = (failure) => {
  if (typeof failure === "string") return failure;
  if (failure && typeof failure.message === "string") {
    return failure.code ? `${failure.code}: ${failure.message}` : failure.message;
  }
  return String(failure);
};
// Whether the native side refused because the project changed elsewhere first (or another
// program holds it).
export const isConflict = (failure) => /(^|: )conflict:/.test(failureText(failure));

// A refusal as its message and, apart, its code (for a details line).
export const failureParts = (failure) => {
  if (typeof failure === "string") {
    const coded = /^([a-z_]+): ([\s\S]*)$/.exec(failure);
    return coded ? { code: coded[1], message: coded[2] } : { code: null, message: failure };
  }
  if (failure && typeof failure.message === "string") return { code: failure.code ?? null, message: failure.message };
  return { code: null, message: String(failure) };
};

export const invoke = (name, args) => bridge().invoke(name, args);
export const channel = (listener) => bridge().channel(listener);

// One local API request of the open project; the reply is the route's JSON value.
export const request = (method, path, body) =>
  invoke("desktop_request", body === undefined ? { method, path } : { method, path, body });

// The content of an asset file, sent as raw bytes to the local API path given.
export const upload = (path, bytes) => bridge().invokeRaw("desktop_upload", bytes, { "x-vornakel-upload-path": path });

export const saveJson = (fileName, value) => invoke("desktop_save_json", { fileName, value });

export const syncProgress = () => invoke("desktop_sync_progress");

// The address of an asset for media elements and loaders.
export const assetUrl = (id) => `vornakel-asset://localhost/id:${encodeURIComponent(encodeURIComponent(id))}`;
