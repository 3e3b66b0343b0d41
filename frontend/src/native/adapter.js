// One function per native command of the authoring window (the shared module carries the
// four that every page uses). Each returns the command's promise: its value, or its refusal.
import { channel, invoke, request, saveJson, upload } from "./shared.js";

export const status = () => invoke("desktop_status");
export const newProject = (name) => invoke("desktop_new_project", { name });
export const openProject = (projectPath) => invoke("desktop_open_project", projectPath ? { projectPath } : {});
export const forgetProject = (projectPath) => invoke("desktop_forget_project", { projectPath });
export const importZip = () => invoke("desktop_import_zip");
export const exportZip = (worldId, versionId = null) => invoke("desktop_export_zip", { worldId, versionId });
export const mcpConfig = (request_) => invoke("desktop_mcp_config", { request: request_ });
export const updateStatus = () => invoke("desktop_update_status");
export const updateCheck = () => invoke("desktop_update_check");
export const updateDownload = (onEvent) => invoke("desktop_update_download", { onEvent: channel(onEvent) });
export const updateInstall = (expectedVersion, safeToRestart) => invoke("desktop_update_install", { expectedVersion, safeToRestart });
export const recordDiagnostic = (entry) => invoke("desktop_record_diagnostic", { entry });
export const exportDiagnostics = () => invoke("desktop_export_diagnostics");
export const webAccount = (action) => invoke("desktop_web_account", { action });
export const webSync = (action) => invoke("desktop_web_sync", { action });
export const cancelSync = () => invoke("desktop_cancel_sync");
export const captureRequest = () => invoke("desktop_capture_request");
export const captureComplete = (result) => invoke("desktop_capture_complete", result);

export { request, saveJson, upload };
