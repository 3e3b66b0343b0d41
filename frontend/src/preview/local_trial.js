// The local trial of a draft: a session run by the native side from the draft's document,
// with the author as its game master. The page draws the author's view of it, walks the
// author's avatar, ticks the session while it runs and turns clicks into session commands.
// Leaving ends the session; the draft and the project's files stay as they were.
import { failureText } from "../native/shared.js";
import { button, h } from "../ui/dom.js";
import { ChatPanel, CharacterPanel, ControlPanel, HandoutPanel } from "./panels.js";
import { TrialSession } from "./trial_session.js";
import { TrialView } from "./trial_view.js";

const tickEveryMs = 500;

// `notices` is the window's status line (showError, showStatus, clearError): the entry's own,
// since a copy bundled here would write into elements the window never shows.
export class LocalTrial {
  constructor({ worldId, draftId, onLeave, notices }) {
    this.notices = notices;
    this.session = new TrialSession(worldId, draftId);
    this.onLeave = onLeave;
    const act = (type, payload, what) => this.act(type, payload, what);
    this.view = new TrialView({ onPresence: (pose) => this.presence(pose),
      onPhysics: (kind, report) => this.session.open && this.session.physics(kind, report).catch((failure) => this.notices.showError(failure, "物理の結果を送れません")) });
    this.chat = new ChatPanel(act);
    this.handouts = new HandoutPanel();
    this.characters = new CharacterPanel(act);
    this.controls = new ControlPanel(act);
    this.roleNote = h("span", { class: "meta", id: "trial-role" });
    this.element = h("div", { class: "local-trial", dataset: { testid: "local-trial" } },
      h("div", { class: "toolbar" },
        button("試遊を終了", () => this.leave(), { iconName: "X", id: "trial-stop" }),
        h("span", { class: "draft-title" }, "ローカル試遊"), this.roleNote,
        h("span", { class: "meta" }, "W/A/S/D または矢印キーで歩く · Shift で走る · Space で跳ぶ · C でしゃがむ")),
      this.view.element,
      h("aside", { class: "trial-side" }, this.controls.element, this.chat.element, this.characters.element, this.handouts.element));
    this.session.onView((view) => this.draw(view));
  }

  async open(draftRevision) {
    await this.session.start(draftRevision);
    // Ready, the author enters the scene at its spawn point and may report presence.
    await this.act("participant.ready", {}, "試遊に参加");
    this.view.attach();
    this.ticking = setInterval(() => this.tick(), tickEveryMs);
    document.body.dataset.trial = "running";
  }

  draw(view) {
    const gm = this.session.isGm();
    const missing = view.entry_requirements?.unavailable_asset_ids ?? [];
    const missingText = missing.length ? `このシーンで使えない素材があります: ${missing.join("、")}` : "";
    if (missingText && missingText !== this.missingText) this.notices.showStatus(missingText);
    this.missingText = missingText;
    this.roleNote.textContent = gm ? "GMとして参加中" : view.role === "spectator" ? "見学として参加中" : "プレイヤーとして参加中";
    this.view.show(view);
    this.chat.show(view, gm);
    this.handouts.show(view);
    this.characters.show(view, gm);
    this.controls.show(view, gm);
    document.body.dataset.trialRevision = String(view.state_revision ?? "");
  }

  // One command; a refusal is shown with its message and the trial goes on.
  async act(type, payload, what) {
    this.notices.clearError();
    try {
      return await this.session.command(type, payload);
    } catch (failure) {
      this.notices.showError(failure, `${what}できません`);
      return null;
    }
  }

  // A pose the session took without anything else changing comes back without a view; the
  // view is read again once the walk pauses, so that it shows where the session has the author.
  presence(pose) {
    if (!this.session.open || this.sendingPresence) return;
    this.sendingPresence = true;
    clearTimeout(this.rereading);
    this.session.presence(pose)
      .then((reply) => {
        if (!reply?.state) this.rereading = setTimeout(() => this.session.open && this.session.reread().catch(() => {}), 300);
      })
      .catch((failure) => this.notices.showError(failure, "位置を送れません"))
      .finally(() => { this.sendingPresence = false; });
  }

  tick() {
    this.controls.countDown();
    if (!this.session.open || this.ticks > 0) return;
    this.ticks = 1;
    this.session.tick()
      .catch((failure) => {
        // A trial ended elsewhere (the draft deleted, the project closed) ends here too.
        if (/preview_closed/.test(failureText(failure))) this.close("試遊は終了しました。");
      })
      .finally(() => { this.ticks = 0; });
  }

  close(note) {
    clearInterval(this.ticking);
    this.view.detach();
    this.session.open = false;
    delete document.body.dataset.trial;
    if (note) this.notices.showStatus(note);
  }

  // Ends the trial; `back` returns to the editor afterwards.
  async leave(back = true) {
    this.close();
    try {
      await this.session.stop();
    } catch (failure) {
      this.notices.showError(failure, "試遊を終了できません");
    }
    if (back) this.onLeave?.();
  }
}
