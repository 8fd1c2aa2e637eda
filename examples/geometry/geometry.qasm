; Geometry as a page of a sign-in kiosk uses it: a name badge turned a little askew with an
; input field on it, a square ring placed with Matrix.createBox, a red dot put on the badge's
; corner through localToGlobal, and a grey outline of the badge's bounds on the stage.
; A mouse listener asks the ring and the badge, with and without the shape flag, whether
; the pointer is over them (the ring's hole is inside its box but not on its shape) and how
; far the pointer is from the ring's centre; a click on the card just above the turned field
; (inside the box around the field) leaves the focus alone, a click on it focuses it, and a
; name is typed. The field and its caption use an embedded font, so they turn with the card.
movie version=8 rect=0,8000,0,6000 rate=12
background #F4F0E6
font 1 chars="ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz ," name="Badge"
script
  ; Matrix = vexil.geom.Matrix; Point = ...; Rectangle = ...;
  ; box(c, x, y, w, h) traces a rectangle's outline into c.
  push "Matrix"
  push "vexil"
  VarRead
  push "geom"
  MemberRead
  push "Matrix"
  MemberRead
  VarWrite
  push "Point"
  push "vexil"
  VarRead
  push "geom"
  MemberRead
  push "Point"
  MemberRead
  VarWrite
  push "Rectangle"
  push "vexil"
  VarRead
  push "geom"
  MemberRead
  push "Rectangle"
  MemberRead
  VarWrite
  push "box"
  FuncDefine "" "c" "x" "y" "w" "h"
  push "y"
  VarRead
  push "x"
  VarRead
  push 2
  push "c"
  VarRead
  push "moveTo"
  MethodCall
  Discard
  push "y"
  VarRead
  push "x"
  VarRead
  push "w"
  VarRead
  ValueAdd
  push 2
  push "c"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push "y"
  VarRead
  push "h"
  VarRead
  ValueAdd
  push "x"
  VarRead
  push "w"
  VarRead
  ValueAdd
  push 2
  push "c"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push "y"
  VarRead
  push "h"
  VarRead
  ValueAdd
  push "x"
  VarRead
  push 2
  push "c"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push "y"
  VarRead
  push "x"
  VarRead
  push 2
  push "c"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  end
  VarWrite
  ; The badge: a card with a caption and an input field, turned 20 degrees.
  push "badge"
  push 1
  push "badge"
  push 2
  push "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push 100
  push 3355443
  push 2
  push 3
  push "badge"
  VarRead
  push "lineStyle"
  MethodCall
  Discard
  push 100
  push 16772744
  push 2
  push "badge"
  VarRead
  push "beginFill"
  MethodCall
  Discard
  push 60
  push 160
  push 0
  push 0
  push "badge"
  VarRead
  push 5
  push "box"
  FuncCall
  Discard
  push 0
  push "badge"
  VarRead
  push "endFill"
  MethodCall
  Discard
  push "look"
  push 0
  push "TextFormat"
  FuncConstruct
  VarWrite
  push "look"
  VarRead
  push "font"
  push "Badge"
  MemberWrite
  push "look"
  VarRead
  push "size"
  push 12
  MemberWrite
  push 20
  push 140
  push 30
  push 10
  push 1
  push "who"
  push 6
  push "badge"
  VarRead
  push "createTextField"
  MethodCall
  Discard
  push "badge"
  VarRead
  push "who"
  MemberRead
  push "embedFonts"
  push true
  MemberWrite
  push "look"
  VarRead
  push 1
  push "badge"
  VarRead
  push "who"
  MemberRead
  push "setNewTextFormat"
  MethodCall
  Discard
  push "badge"
  VarRead
  push "who"
  MemberRead
  push "type"
  push "input"
  MemberWrite
  push "badge"
  VarRead
  push "who"
  MemberRead
  push "border"
  push true
  MemberWrite
  push "badge"
  VarRead
  push "who"
  MemberRead
  push "background"
  push true
  MemberWrite
  push 20
  push 140
  push 6
  push 10
  push 2
  push "title"
  push 6
  push "badge"
  VarRead
  push "createTextField"
  MethodCall
  Discard
  push "badge"
  VarRead
  push "title"
  MemberRead
  push "embedFonts"
  push true
  MemberWrite
  push "badge"
  VarRead
  push "title"
  MemberRead
  push "selectable"
  push false
  MemberWrite
  push "look"
  VarRead
  push 1
  push "badge"
  VarRead
  push "title"
  MemberRead
  push "setNewTextFormat"
  MethodCall
  Discard
  push "badge"
  VarRead
  push "title"
  MemberRead
  push "text"
  push "HELLO, my name is"
  MemberWrite
  push "badge"
  VarRead
  push "_x"
  push 40
  MemberWrite
  push "badge"
  VarRead
  push "_y"
  push 90
  MemberWrite
  push "badge"
  VarRead
  push "_rotation"
  push -20
  MemberWrite
  ; The ring: a square with a square hole, 1.5 times as wide, turned 45 degrees, at (300, 150).
  push "ring"
  push 2
  push "ring"
  push 2
  push "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push 100
  push 3368601
  push 2
  push "ring"
  VarRead
  push "beginFill"
  MethodCall
  Discard
  push 80
  push 80
  push -40
  push -40
  push "ring"
  VarRead
  push 5
  push "box"
  FuncCall
  Discard
  push 40
  push 40
  push -20
  push -20
  push "ring"
  VarRead
  push 5
  push "box"
  FuncCall
  Discard
  push 0
  push "ring"
  VarRead
  push "endFill"
  MethodCall
  Discard
  push "m"
  push 0
  push "Matrix"
  FuncConstruct
  VarWrite
  push 150
  push 300
  push "Math"
  VarRead
  push "PI"
  MemberRead
  push 4
  NumDivide
  push 1
  push 1.5
  push 5
  push "m"
  VarRead
  push "createBox"
  MethodCall
  Discard
  push "ring"
  VarRead
  push "transform"
  MemberRead
  push "matrix"
  push "m"
  VarRead
  MemberWrite
  push "ring "
  push "ring"
  VarRead
  push "_xscale"
  MemberRead
  ValueAdd
  push " "
  ValueAdd
  push "ring"
  VarRead
  push "_rotation"
  MemberRead
  ValueAdd
  push " "
  ValueAdd
  push "ring"
  VarRead
  push "_width"
  MemberRead
  ValueAdd
  push " x "
  ValueAdd
  push "ring"
  VarRead
  push "_height"
  MemberRead
  ValueAdd
  TraceValue
  ; The dot on the badge's top-right corner, and the outline of the badge's bounds.
  push "corner"
  push 0
  push 160
  push 2
  push "Point"
  FuncConstruct
  VarWrite
  push "corner"
  VarRead
  push 1
  push "badge"
  VarRead
  push "localToGlobal"
  MethodCall
  Discard
  push "dot"
  push 3
  push "dot"
  push 2
  push "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push 100
  push 13369344
  push 2
  push "dot"
  VarRead
  push "beginFill"
  MethodCall
  Discard
  push 6
  push 6
  push -3
  push -3
  push "dot"
  VarRead
  push 5
  push "box"
  FuncCall
  Discard
  push 0
  push "dot"
  VarRead
  push "endFill"
  MethodCall
  Discard
  push "dot"
  VarRead
  push "_x"
  push "corner"
  VarRead
  push "x"
  MemberRead
  MemberWrite
  push "dot"
  VarRead
  push "_y"
  push "corner"
  VarRead
  push "y"
  MemberRead
  MemberWrite
  push "badge corner "
  push "corner"
  VarRead
  ValueAdd
  TraceValue
  push "b"
  push "_root"
  VarRead
  push 1
  push "badge"
  VarRead
  push "getBounds"
  MethodCall
  VarWrite
  push "outline"
  push 4
  push "outline"
  push 2
  push "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push 100
  push 10066329
  push 1
  push 3
  push "outline"
  VarRead
  push "lineStyle"
  MethodCall
  Discard
  push "b"
  VarRead
  push "yMax"
  MemberRead
  push -1
  push "b"
  VarRead
  push "yMin"
  MemberRead
  NumMultiply
  ValueAdd
  push "b"
  VarRead
  push "xMax"
  MemberRead
  push -1
  push "b"
  VarRead
  push "xMin"
  MemberRead
  NumMultiply
  ValueAdd
  push "b"
  VarRead
  push "yMin"
  MemberRead
  push "b"
  VarRead
  push "xMin"
  MemberRead
  push "outline"
  VarRead
  push 5
  push "box"
  FuncCall
  Discard
  push "area"
  push "b"
  VarRead
  push "yMax"
  MemberRead
  push -1
  push "b"
  VarRead
  push "yMin"
  MemberRead
  NumMultiply
  ValueAdd
  push "b"
  VarRead
  push "xMax"
  MemberRead
  push -1
  push "b"
  VarRead
  push "xMin"
  MemberRead
  NumMultiply
  ValueAdd
  push "b"
  VarRead
  push "yMin"
  MemberRead
  push "b"
  VarRead
  push "xMin"
  MemberRead
  push 4
  push "Rectangle"
  FuncConstruct
  VarWrite
  push "r"
  push "_root"
  VarRead
  push 1
  push "ring"
  VarRead
  push "getBounds"
  MethodCall
  VarWrite
  push "badge box "
  push "area"
  VarRead
  ValueAdd
  push " meets ring box "
  ValueAdd
  push "r"
  VarRead
  push "yMax"
  MemberRead
  push -1
  push "r"
  VarRead
  push "yMin"
  MemberRead
  NumMultiply
  ValueAdd
  push "r"
  VarRead
  push "xMax"
  MemberRead
  push -1
  push "r"
  VarRead
  push "xMin"
  MemberRead
  NumMultiply
  ValueAdd
  push "r"
  VarRead
  push "yMin"
  MemberRead
  push "r"
  VarRead
  push "xMin"
  MemberRead
  push 4
  push "Rectangle"
  FuncConstruct
  push 1
  push "area"
  VarRead
  push "intersects"
  MethodCall
  ValueAdd
  TraceValue
  ; What the pointer is over, as it moves; where the focus went, as the button comes up.
  push "watcher"
  push 0
  ObjectBuild
  VarWrite
  push "watcher"
  VarRead
  push "onMouseMove"
  FuncDefine ""
  push "x"
  push "_root"
  VarRead
  push "_xmouse"
  MemberRead
  VarWrite
  push "y"
  push "_root"
  VarRead
  push "_ymouse"
  MemberRead
  VarWrite
  push "pointer ("
  push "x"
  VarRead
  ValueAdd
  push ", "
  ValueAdd
  push "y"
  VarRead
  ValueAdd
  push ") ring box "
  ValueAdd
  push "y"
  VarRead
  push "x"
  VarRead
  push 2
  push "ring"
  VarRead
  push "hitTest"
  MethodCall
  ValueAdd
  push " ring shape "
  ValueAdd
  push true
  push "y"
  VarRead
  push "x"
  VarRead
  push 3
  push "ring"
  VarRead
  push "hitTest"
  MethodCall
  ValueAdd
  push " badge "
  ValueAdd
  push true
  push "y"
  VarRead
  push "x"
  VarRead
  push 3
  push "badge"
  VarRead
  push "hitTest"
  MethodCall
  ValueAdd
  push " from centre "
  ValueAdd
  push 150
  push 300
  push 2
  push "Point"
  FuncConstruct
  push "y"
  VarRead
  push "x"
  VarRead
  push 2
  push "Point"
  FuncConstruct
  push 2
  push "Point"
  VarRead
  push "distance"
  MethodCall
  push 1
  push "Math"
  VarRead
  push "round"
  MethodCall
  ValueAdd
  TraceValue
  end
  MemberWrite
  push "watcher"
  VarRead
  push "onMouseUp"
  FuncDefine ""
  push "focus "
  push 0
  push "Selection"
  VarRead
  push "getFocus"
  MethodCall
  ValueAdd
  TraceValue
  end
  MemberWrite
  push "watcher"
  VarRead
  push 1
  push "Mouse"
  VarRead
  push "addListener"
  MethodCall
  Discard
  ClipStop
end
frame
