// The one door to the native side, and the four commands every page shares: local API
// requests, uploads, JSON saves and sync progress.
const bridge = () => {
  const door = window.__vornakel;
  if (!door) throw "ネイティブ機能に接続できません。";
  return door;
};

// A failure arrives as {code, message}, as a string that is the message, or as "code: message"
// from the commands that answer with a text. A person reads the message; the code (and a
// page's own `detail`, such as the id a message names) go to a details line.
const codePrefix = /^([a-z][a-z0-9_]*): ([\s\S]+)$/;
export const failureParts = (failure) => {
  const given = failure && typeof failure === "object" && typeof failure.message === "string";
  const text = given ? failure.message : typeof failure === "string" ? failure : String(failure);
  const prefixed = codePrefix.exec(text);
  const code = given && typeof failure.code === "string" && failure.code ? failure.code : prefixed?.[1] ?? null;
  return { code, message: prefixed ? prefixed[2] : text, detail: given && typeof failure.detail === "string" ? failure.detail : null };
};
export const failureText = (failure) => failureParts(failure).message;
export const failureCode = (failure) => failureParts(failure).code;
// Whether the native side refused because the project changed elsewhere first (or another
// program holds it).
export const isConflict = (failure) => failureCode(failure) === "conflict";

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
