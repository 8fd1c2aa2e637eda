; A scrolling panel: a large board of tiles in a clip that shows only 200 x 150 pixels
; of it through scrollRect, cached as a bitmap and scrolled a few pixels each frame.
; A second view of the same board has an opaque background and a drop shadow. The
; script traces the scroll rectangle it reads back, hit tests inside and outside it and
; the panel's size (its window's).
movie version=8 rect=0,9600,0,7200 rate=12
background #F4F1E8
shape 1 form=1 bounds=0,1600,0,1600
  fill solid #3060C0
  style move=100,100 fill0=1
  edge 1400 0
  edge 0 1400
  edge -1400 0
  edge 0 -1400
end
shape 2 form=1 bounds=0,1600,0,1600
  fill solid #E0A020
  style move=100,100 fill0=1
  edge 1400 0
  edge 0 1400
  edge -1400 0
  edge 0 -1400
end
shape 3 form=1 bounds=0,1600,0,1600
  fill solid #40A060
  style move=100,100 fill0=1
  edge 1400 0
  edge 0 1400
  edge -1400 0
  edge 0 -1400
end
shape 4 form=1 bounds=0,1600,0,1600
  fill solid #C04060
  style move=100,100 fill0=1
  edge 1400 0
  edge 0 1400
  edge -1400 0
  edge 0 -1400
end
sprite 10
  place2 1 id=1 translate=0,0
  place2 2 id=2 translate=1600,0
  place2 3 id=3 translate=3200,0
  place2 4 id=4 translate=4800,0
  place2 5 id=1 translate=6400,0
  place2 6 id=2 translate=8000,0
  place2 7 id=3 translate=9600,0
  place2 8 id=4 translate=11200,0
  place2 9 id=1 translate=12800,0
  place2 10 id=2 translate=14400,0
  place2 11 id=2 translate=0,1600
  place2 12 id=3 translate=1600,1600
  place2 13 id=4 translate=3200,1600
  place2 14 id=1 translate=4800,1600
  place2 15 id=2 translate=6400,1600
  place2 16 id=3 translate=8000,1600
  place2 17 id=4 translate=9600,1600
  place2 18 id=1 translate=11200,1600
  place2 19 id=2 translate=12800,1600
  place2 20 id=3 translate=14400,1600
  place2 21 id=3 translate=0,3200
  place2 22 id=4 translate=1600,3200
  place2 23 id=1 translate=3200,3200
  place2 24 id=2 translate=4800,3200
  place2 25 id=3 translate=6400,3200
  place2 26 id=4 translate=8000,3200
  place2 27 id=1 translate=9600,3200
  place2 28 id=2 translate=11200,3200
  place2 29 id=3 translate=12800,3200
  place2 30 id=4 translate=14400,3200
  place2 31 id=4 translate=0,4800
  place2 32 id=1 translate=1600,4800
  place2 33 id=2 translate=3200,4800
  place2 34 id=3 translate=4800,4800
  place2 35 id=4 translate=6400,4800
  place2 36 id=1 translate=8000,4800
  place2 37 id=2 translate=9600,4800
  place2 38 id=3 translate=11200,4800
  place2 39 id=4 translate=12800,4800
  place2 40 id=1 translate=14400,4800
  place2 41 id=1 translate=0,6400
  place2 42 id=2 translate=1600,6400
  place2 43 id=3 translate=3200,6400
  place2 44 id=4 translate=4800,6400
  place2 45 id=1 translate=6400,6400
  place2 46 id=2 translate=8000,6400
  place2 47 id=3 translate=9600,6400
  place2 48 id=4 translate=11200,6400
  place2 49 id=1 translate=12800,6400
  place2 50 id=2 translate=14400,6400
  place2 51 id=2 translate=0,8000
  place2 52 id=3 translate=1600,8000
  place2 53 id=4 translate=3200,8000
  place2 54 id=1 translate=4800,8000
  place2 55 id=2 translate=6400,8000
  place2 56 id=3 translate=8000,8000
  place2 57 id=4 translate=9600,8000
  place2 58 id=1 translate=11200,8000
  place2 59 id=2 translate=12800,8000
  place2 60 id=3 translate=14400,8000
  frame
end
place3 1 id=10 translate=1000,1000 name=panel
place3 2 id=10 translate=6000,1000 name=view
script
  push "sx"
  push 0
  VarWrite
  push "panel"
  VarRead
  push "scrollRect"
  push 150 200 0 0 4 "vexil"
  VarRead
  push "geom"
  MemberRead
  push "Rectangle"
  MethodConstruct
  MemberWrite
  push "panel"
  VarRead
  push "cacheAsBitmap"
  push true
  MemberWrite
  push "view"
  VarRead
  push "scrollRect"
  push 150 120 40 60 4 "vexil"
  VarRead
  push "geom"
  MemberRead
  push "Rectangle"
  MethodConstruct
  MemberWrite
  push "view"
  VarRead
  push "opaqueBackground"
  push 16777215
  MemberWrite
  push "view"
  VarRead
  push "filters"
  push 0 "vexil"
  VarRead
  push "filters"
  MemberRead
  push "DropShadowFilter"
  MethodConstruct
  push 1
  ArrayBuild
  MemberWrite
  push "view"
  VarRead
  push "scrollRect"
  MemberRead
  push "width"
  MemberRead
  TraceValue
  push "view"
  VarRead
  push "opaqueBackground"
  MemberRead
  TraceValue
  ; inside the panel's window, then over the board but outside the window
  push true 100 100 3 "panel"
  VarRead
  push "hitTest"
  MethodCall
  TraceValue
  push true 100 300 3 "panel"
  VarRead
  push "hitTest"
  MethodCall
  TraceValue
  ; the panel measures as its window, not as the whole board
  push "panel"
  VarRead
  push "_width"
  MemberRead
  TraceValue
  push "panel"
  VarRead
  push "_height"
  MemberRead
  TraceValue
end
frame
script
  push "sx"
  push "sx"
  VarRead
  push 7
  ValueAdd
  VarWrite
  push "sx"
  VarRead
  TraceValue
  push "panel"
  VarRead
  push "scrollRect"
  push 150 200 0 "sx"
  VarRead
  push 4 "vexil"
  VarRead
  push "geom"
  MemberRead
  push "Rectangle"
  MethodConstruct
  MemberWrite
end
frame
script
  FrameGoto 1
  ClipPlay
end
frame
