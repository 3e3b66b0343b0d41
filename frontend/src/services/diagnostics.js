// The diagnostics log: what the window recorded about failed (and some finished) work, saved
// as one file where the user chooses.
import * as native from "../native/adapter.js";
import { button, h } from "../ui/dom.js";
import { report, section, workLine } from "./work.js";

const exportText = { empty: "記録された診断情報はありません。", cancelled: "キャンセルしました。", saved: "診断ログを書き出しました。" };

export const diagnosticsService = () => {
  const line = workLine("diagnostics");
  const exportLog = async () => {
    line.progress(undefined, "診断ログを書き出しています…");
    const result = await line.run("application", "診断ログを書き出せません", () => native.exportDiagnostics());
    line.progress(null);
    if (result.ok) line.say(exportText[result.value] ?? String(result.value));
  };
  const record = async () => {
    const result = await line.run("application", "診断情報を記録できません", () => native.recordDiagnostic({ level: "INFO", operation: "application" }));
    if (result.ok) line.say("診断情報を記録しました。");
  };
  return section("service-diagnostics", "診断ログ",
    h("p", { class: "meta" }, "うまくいかなかった操作は診断ログに記録されます。問い合わせの際は書き出したファイルを添えてください。ログにワールドの内容やパスワードは含まれません。"),
    h("div", { class: "row" },
      button("いまの状態を記録", record, { quiet: true, id: "diagnostics-record" }),
      button("診断ログを書き出す…", exportLog, { iconName: "Upload", id: "diagnostics-export" })),
    line.element);
};

export { report };
