#include "local_authoring/mcp/guide_text.hpp"

#include "local_authoring/mcp/edit_operation_reference.hpp"
#include "local_authoring/mcp/guide_topics.hpp"

namespace vornakel::local_authoring::mcp {

namespace {

constexpr std::string_view instructions =
    "# ヴォルナケル ローカル制作 MCP\n"
    "この接続は許可されたPC内のワールド専用です。認証・通信・本番への書き込みは行いません。\n"
    "1. get_project で接続モードと現在の選択を確認します。registered では list_projects で名前と保存場所を確認し、open_project に project_key を渡します。新規作成は create_project に name を渡します。workspace では relative_path を指定します。対象が曖昧ならユーザーに確認します。選択後は get_world で下書きとバージョンを確認します。\n"
    "2. get_draft / get_version と get_schema を読みます。既存の下書きは作業開始時に prepare_draft を呼び、返された id と revision で編集します。ユーザーが「上書きしない」「複製して」と指定した場合は mode:copy、「上書きして」と指定した場合は mode:overwrite を優先します。指示がなければ mode を省略し、確認せず設定に従います。対象を特定できない場合だけ確認します。保存済みバージョンからは必ず create_draft で新しい下書きを作ります。空の下書きも create_draft で作れます。\n"
    "3. 許可フォルダは registered では選択したワールドのフォルダです。素材を許可フォルダ内へ置き upload_asset で登録します。ブラウザで取得した外部素材はライセンスを確認してください。絶対パス、..、隠しパス、シンボリックリンクは扱えません。\n"
    "4. edit_draft は通常の edit.batch、save_draft は全文保存です。既存リソースは entity_revisions を使って preconditions を指定し、operation_id の再送は必ず同じ内容にします。collection.upsert は全置換です。\n"
    "5. 整列・均等配置・床合わせは arrange_objects で実モデルから計算し保存できます。validate_document と preview_automation で検証し、render_scene で現在の下書き・シーンを透視/正投影や選択物の構図で画像確認します。返る画像と draft_revision が確認根拠です。画面をクリックして確認する必要はありません。\n"
    "6. save_version は明示的にバージョンを保存します。export_zip は許可フォルダ内の新規ZIPへ書き出し、既存ファイルを上書きしません。ログインや本番公開は行いません。\n"
    "7. delete_draft / delete_version は利用者が削除を依頼した場合だけ使い、confirm:true と operation_id を必須にします。下書きは最新 expected_draft_revision も必要です。選択中のプロジェクト内なら既存の原本も削除対象です。最後の下書きも削除できます。再送は同じ引数を使用します。\n"
    "MCP に未対応の操作は不足を報告してください。Computer Use、GUI操作、ブラウザ操作へ自動で切り替えないでください。画像確認は render_scene を使ってください。\n"
    "プロジェクトには複数下書きと凍結されたバージョンがあります。get_project の draft_edit_mode は既定の編集方法です。overwrite は直接編集、copy は複製して編集します。writable_drafts にある下書きだけが編集可能です。明示確認した削除は編集許可とは別に扱います。別プロジェクトを開くと作業用下書きの許可は解除されます。\n"
    "ローカルのプロジェクトとシーンライブラリのJSON保存に固定容量上限はありません。素材検証・ZIP・MCP通信の上限は別です。下書きの作成・複製・全文保存とバージョン保存の結果が大きい場合は、saved:true と document_omitted:true、IDとrevision等の保存確認情報を返します。大きい prepare_draft の結果では prepared:true と編集先の ID・revision・mode を返します。文書の省略は保存失敗ではありません。\n";

}  // namespace

std::string_view mcp_connection_instructions() { return instructions; }

std::string_view default_guide_topic() { return "guide"; }

Result<std::string, CodeMessageError> mcp_guide_text(std::string_view topic) {
  if (topic == "guide") {
    std::string text(instructions);
    text += ai_authoring_guide_text();
    return text;
  }
  if (topic == "api") {
    std::string text(api_reference_head());
    text += edit_operation_reference();
    text += api_reference_tail();
    return text;
  }
  if (topic == "zip") return std::string(world_zip_format_text());
  if (topic == "effects") return std::string(effect_assets_text());
  return std::unexpected(new_code_message_error("invalid_request", "guide・api・zip・effectsのいずれかを指定してください。"));
}

}  // namespace vornakel::local_authoring::mcp
