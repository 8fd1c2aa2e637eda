; Each kind of filter on a placed clip: a red tile with a dark-blue frame, repeated in
; a grid, each copy with the filter list of its placement. The script reads one list
; back and gives a clip a blur and a glow of its own.
movie version=8 rect=0,9600,0,7200 rate=12
background #E8ECF0
shape 1 form=3 bounds=-800,800,-800,800
  fill solid #E03020FF
  linestyle 60 #203080FF
  style move=-800,-800 fill0=1 line=1
  edge 1600 0
  edge 0 1600
  edge -1600 0
  edge 0 -1600
end
sprite 2
  place 1 1
  frame
end
; drop shadow
place3 1 id=2 translate=1200,1200 name=c0 filters=0100000000ff000004000000040010c9000000000400000121
; blur 8x8 q3
place3 2 id=2 translate=3600,1200 name=c1 filters=0101000008000000080018
; glow
place3 3 id=2 translate=6000,1200 name=c2 filters=0102ff0000ff0000060000000600000221
; bevel
place3 4 id=2 translate=8400,1200 name=c3 filters=0103ffffffff000000ff000004000000040010c90000000004000001a1
; gradient glow
place3 5 id=2 translate=1200,3600 name=c4 filters=010402ffff0000ff8000ff00ff000008000000080010c9000000000000000121
; convolution emboss
place3 6 id=2 translate=3600,3600 name=c5 filters=010503030000803f00000000000000c0000080bf00000000000080bf0000803f0000803f000000000000803f000000400000000003
; colour matrix grey
place3 7 id=2 translate=6000,3600 name=c6 filters=01069a99993e3d0a173fae47e13d00000000000000009a99993e3d0a173fae47e13d00000000000000009a99993e3d0a173fae47e13d00000000000000000000000000000000000000000000803f00000000
; gradient bevel
place3 8 id=2 translate=8400,3600 name=c7 filters=010703ffffffffff000000000000ff0080ff000008000000080010c9000000000300000121
; inner knockout glow
place3 9 id=2 translate=1200,6000 name=c8 filters=01020000ffff00000600000006000002e1
; drop + blur
place3 10 id=2 translate=3600,6000 name=c9 filters=0200000000ff000004000000040010c900000000060000012101000002000000020008
; hidden object shadow
place3 11 id=2 translate=6000,6000 name=c10 filters=0100008000ff000004000000040010c9000000000400000101
; strength 0 glow
place3 12 id=2 translate=8400,6000 name=c11 filters=0102ff0000ff0000060000000600000021
script
  ; the first clip's list read back: one drop shadow, four pixels away
  push "f"
  push "c0"
  VarRead
  push "filters"
  MemberRead
  VarWrite
  push "f"
  VarRead
  push "length"
  MemberRead
  TraceValue
  push "f"
  VarRead
  push 0
  MemberRead
  push "distance"
  MemberRead
  TraceValue
  ; each read gives new objects: changing one changes nothing on the clip
  push "f"
  VarRead
  push 0
  MemberRead
  push "distance"
  push 40
  MemberWrite
  push "c0"
  VarRead
  push "filters"
  MemberRead
  push 0
  MemberRead
  push "distance"
  MemberRead
  TraceValue
  ; an array with a blur, a number, a text and a glow gives the last clip two filters
  push "c11"
  VarRead
  push "filters"
  push 2 6 6 1 65280 5 "vexil"
  VarRead
  push "filters"
  MemberRead
  push "GlowFilter"
  MethodConstruct
  push "text" 7 1 2 2 3 "vexil"
  VarRead
  push "filters"
  MemberRead
  push "BlurFilter"
  MethodConstruct
  push 4
  ArrayBuild
  MemberWrite
  push "c11"
  VarRead
  push "filters"
  MemberRead
  Dup
  push "length"
  MemberRead
  TraceValue
  push 0
  MemberRead
  push "blurX"
  MemberRead
  TraceValue
  ClipStop
end
frame
