# The targets of this small tree, as cmake/layer_list.cmake writes them for a
# build: the base and the logger above it.
set(zv_targets "zv_base;zv_logging")
set(zv_target_zv_base_dir "src")
set(zv_target_zv_base_files "src/common/text_utils.cpp;src/common/text_utils.h;src/common/win_error.h")
set(zv_target_zv_base_links "")
set(zv_target_zv_base_interface "")
set(zv_target_zv_base_includes "${ROOT}/src;${ROOT}/inc")
set(zv_target_zv_logging_dir "src")
set(zv_target_zv_logging_files "inc/orvik/logging/logging.cpp;inc/orvik/logging/logging.h")
set(zv_target_zv_logging_links "zv_base")
set(zv_target_zv_logging_interface "zv_base")
set(zv_target_zv_logging_includes "${ROOT}/src;${ROOT}/inc")
