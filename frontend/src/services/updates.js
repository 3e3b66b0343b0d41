// Updates of the program: the status, a check, the download with its progress events, and the
// install, which restarts the program. Every refusal keeps the screen where it is.
import * as native from "../native/adapter.js";
import { button, h } from "../ui/dom.js";
import { bytesText, fill, section, workLine } from "./work.js";

const phaseText = {
  idle: "最新の状態です。",
  checking: "更新を確認しています…",
  available: "新しいバージョンがあります。",
  downloading: "更新ファイルをダウンロードしています…",
  ready: "更新ファイルのダウンロードが終わりました。更新を適用できます。",
  installing: "更新を適用しています…",
};

export const updateService = () => {
  const line = workLine("update");
  const phase = h("p", { class: "update-phase", id: "update-phase" });
  const details = h("div", { class: "update-details", id: "update-details" });
  const safe = h("input", { type: "checkbox", id: "update-safe" });
  const checkButton = button("更新を確認", () => check(), { iconName: "RefreshCw", id: "update-check" });
  const downloadButton = button("ダウンロード", () => download(), { iconName: "Download", id: "update-download" });
  const installButton = button("更新して再起動", () => install(), { primary: true, id: "update-install" });
  let shown = null;
  // After a check that failed, nothing is known to be current.
  let checkFailed = false;

  const draw = (status) => {
    shown = status;
    phase.textContent = status.phase === "idle" && checkFailed ? "更新があるかどうか確認できませんでした。" : phaseText[status.phase] ?? status.phase;
    phase.dataset.phase = status.phase;
    const update = status.update;
    fill(details,
      h("p", { class: "meta" }, `現在のバージョン: ${status.current_version}`),
      update ? h("p", { class: "meta", id: "update-version" }, `新しいバージョン: ${update.version}${update.date ? `（${update.date}）` : ""}`) : null,
      update?.notes ? h("pre", { class: "update-notes" }, update.notes) : null,
      status.phase === "ready" || status.phase === "downloading"
        ? h("p", { class: "meta" }, `${bytesText(status.downloaded_bytes)}${status.total_bytes !== undefined ? ` / ${bytesText(status.total_bytes)}` : ""}`) : null);
    const busy = ["checking", "downloading", "installing"].includes(status.phase);
    checkButton.disabled = busy;
    downloadButton.disabled = busy || !update || status.phase === "ready";
    installButton.disabled = status.phase !== "ready";
  };

  const refresh = async () => {
    const result = await line.run("update_status", "更新の状態を確認できません", () => native.updateStatus(), { keep: true });
    if (result.ok) draw(result.value);
  };
  const check = async () => {
    line.progress(undefined, "更新を確認しています…");
    const result = await line.run("update_check", "更新を確認できません", () => native.updateCheck());
    line.progress(null);
    checkFailed = !result.ok;
    if (result.ok) {
      draw(result.value);
      line.say(result.value.update ? `バージョン ${result.value.update.version} があります。` : "新しいバージョンはありません。");
    } else await refresh();
  };
  const download = async () => {
    line.progress(0, "更新ファイルをダウンロードしています…");
    const result = await line.run("update_download", "更新ファイルをダウンロードできません", () => native.updateDownload((event) => {
      const value = typeof event === "string" ? JSON.parse(event) : event;
      const total = value.total_bytes ?? null;
      line.progress(total ? value.downloaded_bytes / total : undefined,
        `ダウンロード中: ${bytesText(value.downloaded_bytes)}${total ? ` / ${bytesText(total)}` : ""}`);
      draw({ ...shown, phase: value.phase, downloaded_bytes: value.downloaded_bytes, total_bytes: total ?? undefined });
    }));
    line.progress(null);
    if (result.ok) {
      draw(result.value);
      line.say("ダウンロードが終わりました。");
    } else await refresh();
  };
  const install = async () => {
    const version = shown?.update?.version;
    line.progress(undefined, "更新を適用しています。アプリが再起動します…");
    // On success the program restarts and no answer comes.
    const result = await line.run("update_install", "更新を適用できません", () => native.updateInstall(version ?? "", safe.checked));
    line.progress(null);
    if (!result.ok) await refresh();
  };

  const element = section("service-updates", "アプリの更新", phase, details,
    h("div", { class: "row" }, checkButton, downloadButton),
    h("label", { class: "check" }, safe, "保存と試遊を終えました（更新するとアプリが再起動します）"),
    h("div", { class: "row" }, installButton),
    line.element);
  refresh();
  return element;
};
