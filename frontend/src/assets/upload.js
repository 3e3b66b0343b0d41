// The three steps of an upload: the intent (name, kind, type and size), the bytes through the
// native upload command, and the completion that checks the file. Each step reports how far
// the upload came; a refusal ends it with the native side's message.
import { request, upload } from "../native/shared.js";

const types = {
  glb: ["model", "model/gltf-binary"],
  gltf: ["model", "model/gltf+json"],
  vrm: ["avatar_model", "application/vrm"],
  vrma: ["avatar_motion", "application/vrma"],
  png: ["image", "image/png"],
  jpg: ["image", "image/jpeg"],
  jpeg: ["image", "image/jpeg"],
  webp: ["image", "image/webp"],
  ogg: ["audio", "audio/ogg"],
  mp3: ["audio", "audio/mpeg"],
  wav: ["audio", "audio/wav"],
  vkeffect: ["effect", "application/vnd.vornakel.effect+zip"],
};

export const kindOfFile = (name) => types[name.split(".").pop()?.toLowerCase() ?? ""] ?? null;

export const uploadFile = async (file, { folder, onStep }) => {
  const known = kindOfFile(file.name);
  if (!known) throw `対応していない種類のファイルです: ${file.name}`;
  const [kind, mimeType] = known;
  onStep?.(0, "準備");
  const intent = await request("POST", "/api/assets/upload-intents", { name: file.name, kind, mime_type: mimeType, size: file.size });
  const id = intent.id ?? intent.asset_id ?? intent.asset?.id;
  const path = `/api/assets/${encodeURIComponent(id)}`;
  let view;
  try {
    onStep?.(1, "送信");
    const bytes = new Uint8Array(await file.arrayBuffer());
    await upload(`${path}/upload`, bytes);
    onStep?.(2, "確認");
    view = await request("POST", `${path}/complete`, {});
  } catch (failure) {
    // A refused upload leaves no unfinished asset behind in the library.
    await request("DELETE", path).catch(() => {});
    throw failure;
  }
  if (folder) await request("PATCH", path, { folder });
  onStep?.(3, "完了");
  return view;
};
