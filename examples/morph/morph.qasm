; A badge that swells from a square into a rounded ribbon over a panel, as a shape tween
; of an authoring tool leaves it: the morph placed with ratio 0, then moved with a new
; ratio each frame. The panel behind is a rounded frame with a scaling grid (its corners
; keep their size as it is stretched) kept as a bitmap; a second panel shows its lower
; part through a scroll window. Each frame the script measures the badge and asks
; whether it covers two points, the way a game asks whether a growing target was hit.
movie version=8 rate=12 rect=0,8000,0,6000
background #F4F1EA

; the panel: a rounded frame 200 x 120 pixels, its grid 30 pixels in from each side
shape 1 form=4 bounds=-40,4040,-40,2440 edges=0,4000,0,2400
  fill solid #FFFFFFFF
  linestyle 80 #3A5A80FF
  style move=400,0 fill0=1 line=1
  edge 3200 0
  curve 400 0 0 400
  edge 0 1600
  curve 0 400 -400 0
  edge -3200 0
  curve -400 0 0 -400
  edge 0 -1600
  curve 0 -400 400 0
end
sprite 10
  place2 1 id=1
  frame
end
tag 78 0a0068961a9025838400

; the badge: a 50-pixel square that becomes a ribbon 100 x 60 pixels with a round right
; end, its gradient turning and its outline thickening and darkening
morph 2 form=2 start=-20,1020,-20,1020 end=-60,2060,-60,1260
  ; a linear gradient: its start matrix spans the square, its end matrix is turned a
  ; quarter and stretched down the ribbon; two stops, orange to red and red to purple
  fill raw 0x10 b1f41f40a7d1f484b5f418305be857800200ffd040ff00ff6030ffffe04020ffff6020a0ff
  linestyle 40 120 #FFFFFFFF #602000FF flags=0x20 miter=512
  style move=0,0 fill1=1 line=1
  edge 1000 0
  edge 0 500
  edge 0 500
  edge -1000 0
  edge 0 -1000
  endshape
  style move=0,0
  edge 1600 0
  curve 400 0 0 600
  curve 0 600 -400 0
  edge -1600 0
  edge 0 -1200
end
sprite 20 frames=5
  place2 1 id=2 ratio=0
  frame
  place2 1 move ratio=16384
  frame
  place2 1 move ratio=32768
  frame
  place2 1 move ratio=49152
  frame
  place2 1 move ratio=65535
  script
    ClipStop
  end
  frame
end

place3 1 id=10 name=panel scale=1.5,1.25 translate=1000,800 cache=1
place2 2 id=10 name=lower scale=1.5,1.25 translate=1000,3900
place2 3 id=20 name=badge translate=2000,1400
script
  push "lower"
  VarRead
  push "scrollRect"
  push "x"
  push 0
  push "y"
  push 40
  push "width"
  push 200
  push "height"
  push 80
  push 4
  ObjectBuild
  MemberWrite
  push "report"
  FuncDefine ""
  push "b"
  push "_root"
  VarRead
  push 1
  push "badge"
  VarRead
  push "getBounds"
  MethodCall
  VarWrite
  push "badge "
  push "badge"
  VarRead
  push "_width"
  MemberRead
  ValueAdd
  push " x "
  ValueAdd
  push "badge"
  VarRead
  push "_height"
  MemberRead
  ValueAdd
  push " from "
  ValueAdd
  push "b"
  VarRead
  push "xMin"
  MemberRead
  ValueAdd
  push ","
  ValueAdd
  push "b"
  VarRead
  push "yMin"
  MemberRead
  ValueAdd
  push " hits "
  ValueAdd
  push true
  push 90
  push 160
  push 3
  push "badge"
  VarRead
  push "hitTest"
  MethodCall
  ValueAdd
  push " "
  ValueAdd
  push true
  push 95
  push 185
  push 3
  push "badge"
  VarRead
  push "hitTest"
  MethodCall
  ValueAdd
  TraceValue
  end
  VarWrite
  push 0
  push "report"
  FuncCall
  Discard
end
frame
script
  push 0
  push "report"
  FuncCall
  Discard
end
frame
script
  push 0
  push "report"
  FuncCall
  Discard
end
frame
script
  push 0
  push "report"
  FuncCall
  Discard
end
frame
script
  push 0
  push "report"
  FuncCall
  Discard
end
frame
script
  push 0
  push "report"
  FuncCall
  Discard
  push "panel "
  push "panel"
  VarRead
  push "_width"
  MemberRead
  ValueAdd
  push " x "
  ValueAdd
  push "panel"
  VarRead
  push "_height"
  MemberRead
  ValueAdd
  push " window "
  ValueAdd
  push "lower"
  VarRead
  push "_height"
  MemberRead
  ValueAdd
  TraceValue
  ClipStop
end
frame
