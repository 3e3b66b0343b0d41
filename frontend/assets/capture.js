// The capture window's page: asks for its job and reports what it can do with it.
import { failureText, invoke } from "./native.js";

const root = document.getElementById("root");
const params = new URLSearchParams(location.search);
const jobId = params.get("capture") ?? "";

const report = (text) => {
  const line = document.createElement("p");
  line.textContent = text;
  root.append(line);
};

try {
  const job = await invoke("desktop_capture_request");
  report(`画像確認: ${job.job_id}`);
} catch (failure) {
  report(failureText(failure));
  try {
    await invoke("desktop_capture_complete", { jobId, error: failureText(failure) });
  } catch (_) {
    // Nothing more to tell: the runner gives the job up on its own.
  }
}
