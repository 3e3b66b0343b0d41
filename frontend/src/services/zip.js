// World ZIP: import into a new project, export of the open world (its draft or a saved
// version). The native side answers once the archive is done; the bar moves meanwhile.
import * as native from "../native/adapter.js";
import { button, h } from "../ui/dom.js";
import { section, workLine } from "./work.js";

export const zipService = (status, { reload }) => {
  const line = workLine("zip");
  const project = status.project;
  const versions = project?.versions ?? [];
  const choice = h("select", { id: "zip-version", "aria-label": "書き出す内容" },
    h("option", { value: "" }, "作業中の下書き"),
    versions.map((version) => h("option", { value: version.id }, `バージョン: ${version.name ?? version.id}`)));
  const importZip = async () => {
    line.progress(undefined, "ワールドZIPを取り込んでいます…");
    const result = await line.run("zip_import", "ワールドZIPを取り込めません", () => native.importZip());
    line.progress(null);
    if (!result.ok) return;
    if (result.value === null) return line.say("キャンセルしました。");
    line.say("ワールドZIPを取り込みました。");
    await reload("project");
  };
  const exportZip = async () => {
    line.progress(undefined, "ワールドZIPを書き出しています…");
    const result = await line.run("zip_export", "ワールドZIPを書き出せません", () => native.exportZip(project.id, choice.value || null));
    line.progress(null);
    if (!result.ok) return;
    line.say(result.value ? `ワールドZIPを書き出しました: ${result.value.path}` : "キャンセルしました。");
  };
  return section("service-zip", "ワールドZIP",
    h("p", { class: "meta" }, "素材込みのワールドZIPを取り込んだり、開いているワールドを書き出したりします。"),
    h("div", { class: "row" },
      button("ワールドZIPを取り込む…", importZip, { iconName: "Download", id: "zip-import" }),
      project ? choice : null,
      project ? button("ワールドZIPを書き出す…", exportZip, { iconName: "Upload", id: "zip-export" }) : null),
    line.element);
};
