# The targets of a small product, as cmake/layer_list.cmake writes them for a
# build; architecture.md beside it has drifted from them.
set(zv_targets "zv_base;zv_core;zv_extra")
set(zv_target_zv_base_dir "src")
set(zv_target_zv_base_files "src/common/text_utils.cpp;src/common/text_utils.h;src/common/win_error.cpp")
set(zv_target_zv_core_dir "src")
set(zv_target_zv_core_files "src/zephal/zvzph.dll/ihandler.cpp;src/zephal/zvzph.dll/ihandler.h;src/zephal/zvzph.dll/m_a.cpp")
set(zv_target_zv_core_layers "registry;handlers")
set(zv_target_zv_core_layer_registry "src/zephal/zvzph.dll/ihandler.cpp;src/zephal/zvzph.dll/ihandler.h")
set(zv_target_zv_core_layer_handlers "src/zephal/zvzph.dll/m_a.cpp")
set(zv_target_zv_extra_dir "src")
set(zv_target_zv_extra_files "src/common/extra.cpp")
