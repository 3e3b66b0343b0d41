// Topic "api"; the edit-operation section between the two parts is generated.
#include "local_authoring/mcp/guide_topics.hpp"

namespace vornakel::local_authoring::mcp {

std::string_view api_reference_head() {
  static constexpr std::string_view text = R"md(# AI制作向け MCP・HTTP API リファレンス

## ローカル制作アプリのMCP

起動オプション: `--mcp` と次のいずれか一つ。

| モード | 範囲 |
|---|---|
| `--registered` | 制作ツールに登録されたワールド。list_projects で選び、create_project は制作ツールのデータフォルダに作ります |
| `--project <絶対パス>` | 起動時に指定したプロジェクトだけ。open_project / create_project は scope_fixed |
| `--workspace <絶対パス>` | 指定フォルダの中のプロジェクト。relative_path で開く・作る |

ツール: get_authoring_guide, get_schema, get_project, list_projects（registered のみ）, open_project, create_project, get_world, get_draft, get_version, create_draft, delete_draft, delete_version, prepare_draft, create_working_draft, edit_draft, save_draft, draft_history, draft_lease, validate_document, preview_automation, list_assets, get_asset_policy, upload_asset, save_version, export_zip, arrange_objects, render_scene。入力の詳細は tools/list の inputSchema を参照してください。

list_projects の応答: {"projects": [{"project_key", "id", "name", "path"}]}。

### シーンを画像で確認する

render_scene の camera は projection（perspective / orthographic）、view（free / top / front / right）、position、target、fov（10〜120、既定 50）、orthographic_size、fit（scene / selection）、object_ids です。画像の辺は 256〜2048 ピクセル、既定 960×540、PNG は最大 7 MiB、応答全体は 10 MiB 以内です。

### モデルの実寸で整列・配置する

arrange_objects は mode align・distribute・ground、object_ids、axis、anchor、surface_object_ids を受け取り、640×360 の確認画像を返します。同じ operation_id と同じ引数の再送は画像なしで replayed:true を返します。

### ローカル制作の範囲と保存

- relative_path は許可フォルダからの相対パスです。絶対パス、..、隠しパス、バックスラッシュ、シンボリックリンクは unsafe_path になります。
- prepare_draft の結果は編集先の下書きです。copy で作った複製はこの接続の中で再利用されます。別プロジェクトを開くと許可は解除されます。
- 要求は1行 16 MiB まで、応答は 10 MiB 未満です。
- 大きい結果は saved:true・document_omitted:true（prepare_draft では prepared:true）と ID・revision を返します。
- 削除は confirm:true と operation_id が必須です。下書きの削除には expected_draft_revision も必要です。
- get_authoring_guide の topic は guide・api・zip・effects です。

## 実装済みMCPツール

Web接続のMCPは別の道具で、ログインした利用者の権限で Web 上のワールドを扱います。

## 1. 認証・権限・表記

Web API はクッキーセッションと X-CSRF-Token を使います。JSON のキーは snake_case、エラーは code と日本語の message です。

## 2. Schemaの取得

Schema は名前（kebab-case）で取得します。

## 3. World・下書き・Version

ワールドは複数の下書きと凍結されたバージョンを持ちます。下書きは draft_revision、バージョンは source_revision を持ちます。

## 4. 共通編集コマンド

受け付ける種類: edit.batch、edit.undo、edit.redo、lease.acquire、lease.renew、lease.release。edit.batch は 1〜128 操作です。一覧の順序は order と id、既存リソースの変更には entity_revisions を preconditions に指定します。同じ operation_id の再送は同じ内容にします。

)md";
  return text;
}

std::string_view api_reference_tail() {
  static constexpr std::string_view text = R"md(## 5. commandsと全文saveの違い

commands は差分編集で undo できます。全文保存（save）は文書全体を置き換え、undo 履歴をリセットします。

## 6. 試遊と仕掛けのプレビュー

preview_automation は指定 revision のギミックを隔離された状態で実行し、本番セッションへは発火しません。

## 7. 素材・キャラクター・Prefab

素材は3段階で登録します: upload-intents、upload、complete。

## 8. ZIPと出力ジョブ

export_zip は許可フォルダ内の新しいファイルに書き出し、既存のファイルを上書きしません。

## 9. 未実装の入口とエラー処理

未対応の操作は unsupported_local_operation と「ローカル制作で対応していない操作です」で始まるメッセージを返します。io_error のメッセージは固定文に置き換えられます。
)md";
  return text;
}

}  // namespace vornakel::local_authoring::mcp
