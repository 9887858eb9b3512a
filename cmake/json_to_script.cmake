# cmake -DIN=file.json -DOUT=file.js -DNAME=global -P json_to_script.cmake
# Writes the JSON text as `window.NAME = <json>;`.
file(READ ${IN} _json)
get_filename_component(_dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${_dir})
file(WRITE ${OUT}.tmp "window.${NAME} = ${_json};\n")
file(RENAME ${OUT}.tmp ${OUT})
