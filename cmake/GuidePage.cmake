cmake_minimum_required(VERSION 3.25)
# A guide as one self-contained page: cmark-gfm (CMARK) turns the Markdown
# (GUIDE) into HTML, with GitHub's tables and links, raw HTML left out; the
# page carries its own style and loads nothing. Its title is the guide's
# first heading. OUT is the page.
file(STRINGS ${GUIDE} heading REGEX "^# " LIMIT_COUNT 1)
string(REGEX REPLACE "^# " "" title "${heading}")
execute_process(COMMAND ${CMARK} --to html --extension table --extension autolink ${GUIDE}
  OUTPUT_VARIABLE body COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${OUT}.new "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<title>${title}</title>
<style>
body { font-family: sans-serif; max-width: 50em; margin: 2em auto; padding: 0 1em; line-height: 1.4; }
code, pre { font-family: monospace; background: #f4f4f4; }
pre { padding: 0.5em; overflow-x: auto; }
table { border-collapse: collapse; }
th, td { border: 1px solid #999; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }
@page { size: A4; margin: 2cm; }
</style>
</head>
<body>
${body}</body>
</html>
")
file(RENAME ${OUT}.new ${OUT})
