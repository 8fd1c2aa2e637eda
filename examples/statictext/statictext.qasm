; A page of a reading app made of static text: a title in one embedded font, three lines
; of body text in another drawn with advanced anti-aliasing, and a turned, tinted label.
; The frame script reads the page through its text snapshot: it counts the glyphs, takes
; the text with line endings, finds every "grapes" and highlights it in a pale orange,
; asks which character lies under a point and how the title's first glyph is set.
movie version=8 rect=0,8000,0,5200 rate=12
background #FBF8F1
font 1 chars=" \",.AHSabcdefghijlmnoprstuvwxy" name="Body Sans"
font 2 chars=" Tadefghnoprstx" form=3 name="Title Sans"
text 3 bounds=-40,7400,-100,2900
  ; "The fox and the grapes"
  run font=2 height=560 color=#8B1E1E x=0 y=560 glyphs=1:342,7:355,4:345,0:178,5:197,9:343,14:331,0:178,2:343,8:355,3:355,0:178,13:220,7:355,4:345,0:178,6:355,11:230,2:343,10:355,4:345,12:292
  ; "A hungry fox saw fine bunches of grapes"
  run font=1 height=300 color=#202020 x=0 y=1300 glyphs=4:205,0:96,14:190,25:190,19:190,13:190,22:123,29:178,0:96,12:106,20:184,28:178,0:96,23:156,7:184,27:246,0:96,12:106,15:83,19:190,11:185,0:96,8:190,25:190,19:190,9:165,14:190,11:185,23:156,0:96,20:184,12:106,0:96,13:190,22:123,7:184,21:190,11:185,23:156
  ; "hanging from a vine. He jumped and jumped,"
  run x=0 y=1680 glyphs=14:190,7:184,19:190,13:190,15:83,19:190,13:190,0:96,12:106,22:123,20:184,18:292,0:96,7:184,0:96,26:178,15:83,19:190,11:185,3:96,0:96,5:226,11:185,0:96,16:83,25:190,18:292,21:190,11:185,10:190,0:96,7:184,19:190,10:190,0:96,16:83,25:190,18:292,21:190,11:185,10:190,2:96
  ; "but could not reach them. \"Sour grapes,\" he said."
  run x=0 y=2060 glyphs=8:190,25:190,24:118,0:96,9:165,20:184,25:190,17:83,10:190,0:96,19:190,20:184,24:118,0:96,22:123,11:185,7:184,9:165,14:190,0:96,24:118,14:190,11:185,18:292,3:96,0:96,1:138,6:190,20:184,25:190,22:123,0:96,13:190,22:123,7:184,21:190,11:185,23:156,2:96,1:138,0:96,14:190,11:185,0:96,23:156,7:184,15:83,10:190,3:96
end
; the body asks for advanced anti-aliasing with pixel fitting
tag 74 0300 48 00000000 00000000 00
text 4 bounds=-40,1800,-340,100
  ; "a fable"
  run font=1 height=320 color=#FFFFFF x=0 y=0 glyphs=7:196,0:102,12:113,7:196,8:203,17:89,11:197
end
place2 1 id=3 translate=400,500
place2 2 id=4 rotate=-0.26,0.26 scale=0.97,0.97 translate=6200,4500 mul=0,96,160
script
  ; the page's snapshot: every glyph of the static text on the root
  push "s"
  push 0
  push "_root"
  VarRead
  push "getTextSnapshot"
  MethodCall
  VarWrite
  push "glyphs on the page: "
  push 0
  push "s"
  VarRead
  push "getCount"
  MethodCall
  ValueAdd
  TraceValue
  push true
  push 0
  push "s"
  VarRead
  push "getCount"
  MethodCall
  push 0
  push 3
  push "s"
  VarRead
  push "getText"
  MethodCall
  TraceValue
  ; every "grapes", whatever its case, highlighted in pale orange
  push 16769152
  push 1
  push "s"
  VarRead
  push "setSelectColor"
  MethodCall
  Discard
  push "first"
  push false
  push "GRAPES"
  push 0
  push 3
  push "s"
  VarRead
  push "findText"
  MethodCall
  VarWrite
  push true
  push "first"
  VarRead
  push 6
  ValueAdd
  push "first"
  VarRead
  push 3
  push "s"
  VarRead
  push "setSelected"
  MethodCall
  Discard
  push "second"
  push true
  push "grapes"
  push "first"
  VarRead
  push 1
  ValueAdd
  push 3
  push "s"
  VarRead
  push "findText"
  MethodCall
  VarWrite
  push true
  push "second"
  VarRead
  push 6
  ValueAdd
  push "second"
  VarRead
  push 3
  push "s"
  VarRead
  push "setSelected"
  MethodCall
  Discard
  ; where they were found, what is highlighted, and the selection asked back
  push "found at "
  push "first"
  VarRead
  ValueAdd
  push " and "
  ValueAdd
  push "second"
  VarRead
  ValueAdd
  push ", case-sensitive capitals: "
  ValueAdd
  push true
  push "GRAPES"
  push 0
  push 3
  push "s"
  VarRead
  push "findText"
  MethodCall
  ValueAdd
  TraceValue
  push "highlighted: "
  push true
  push 1
  push "s"
  VarRead
  push "getSelectedText"
  MethodCall
  ValueAdd
  TraceValue
  push "still selected: "
  push "first"
  VarRead
  push 1
  ValueAdd
  push "first"
  VarRead
  push 2
  push "s"
  VarRead
  push "getSelected"
  MethodCall
  ValueAdd
  push ", before it: "
  ValueAdd
  push "first"
  VarRead
  push 0
  push 2
  push "s"
  VarRead
  push "getSelected"
  MethodCall
  ValueAdd
  TraceValue
  ; the character under a point, then the nearest one to a point beside the text
  push "hit"
  push 0
  push 85
  push 100
  push 3
  push "s"
  VarRead
  push "hitTestTextNearPos"
  MethodCall
  VarWrite
  push "under (100, 85): "
  push "hit"
  VarRead
  ValueAdd
  push " "
  ValueAdd
  push false
  push "hit"
  VarRead
  push 1
  ValueAdd
  push "hit"
  VarRead
  push 3
  push "s"
  VarRead
  push "getText"
  MethodCall
  ValueAdd
  TraceValue
  push "beside the page, within 40 pixels: "
  push 40
  push 90
  push 375
  push 3
  push "s"
  VarRead
  push "hitTestTextNearPos"
  MethodCall
  ValueAdd
  push ", within none: "
  ValueAdd
  push 0
  push 90
  push 375
  push 3
  push "s"
  VarRead
  push "hitTestTextNearPos"
  MethodCall
  ValueAdd
  TraceValue
  ; how the title's first glyph is set
  push "runs"
  push 1
  push 0
  push 2
  push "s"
  VarRead
  push "getTextRunInfo"
  MethodCall
  VarWrite
  push "r"
  push "runs"
  VarRead
  push 0
  MemberRead
  VarWrite
  push "title: "
  push "r"
  VarRead
  push "font"
  MemberRead
  ValueAdd
  push " "
  ValueAdd
  push "r"
  VarRead
  push "height"
  MemberRead
  ValueAdd
  push " px, colour "
  ValueAdd
  push "r"
  VarRead
  push "color"
  MemberRead
  ValueAdd
  push ", at "
  ValueAdd
  push "r"
  VarRead
  push "matrix_tx"
  MemberRead
  ValueAdd
  push ", "
  ValueAdd
  push "r"
  VarRead
  push "matrix_ty"
  MemberRead
  ValueAdd
  TraceValue
end
frame
