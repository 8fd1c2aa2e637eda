; A spotlight: a night view of a little scene, and the same scene in full colour seen only
; through a round spot. The bright copy is cached as a bitmap and masked by the spot clip
; (setMask); the spot is blurred and cached too, so the mask goes by its pixels and the
; light fades at its edge. The spot sweeps left and right on enterFrame until the mouse
; moves, then it follows the mouse, and the movie traces where it is and what the lit
; scene hit-tests.
movie version=8 rect=0,8000,0,6000 rate=12
background #101018
shape 1 form=3 bounds=0,8000,0,4200
  fill solid #3A6EA5FF
  style move=0,0 fill0=1
  edge 8000 0
  edge 0 4200
  edge -8000 0
  edge 0 -4200
end
shape 2 form=3 bounds=0,8000,4000,6000
  fill solid #3C8D3CFF
  style move=0,4000 fill0=1
  edge 8000 0
  edge 0 2000
  edge -8000 0
  edge 0 -2000
end
shape 3 form=3 bounds=-1200,1200,-1200,1200
  fill solid #F2D13AFF
  style move=1200,0 fill0=1
  curve 0 497 -351 352
  curve -352 351 -497 0
  curve -497 0 -352 -351
  curve -351 -352 0 -497
  curve 0 -497 351 -352
  curve 352 -351 497 0
  curve 497 0 352 351
  curve 351 352 0 497
end
shape 4 form=3 bounds=1600,3600,2800,4400
  fill solid #B03A2EFF
  fill solid #5A3A1AFF
  style move=1600,2800 fill0=1
  edge 2000 0
  edge 0 1600
  edge -2000 0
  edge 0 -1600
  style move=2400,3600 fill0=2
  edge 500 0
  edge 0 800
  edge -500 0
  edge 0 -800
end
shape 5 form=3 bounds=-1200,1200,-1200,1200
  fill solid #FFFFFFFF
  style move=1200,0 fill0=1
  curve 0 497 -351 352
  curve -352 351 -497 0
  curve -497 0 -352 -351
  curve -351 -352 0 -497
  curve 0 -497 351 -352
  curve 352 -351 497 0
  curve 497 0 352 351
  curve 351 352 0 497
end
sprite 20
  place 1 1
  place 2 2
  place 3 3 translate=6000,1600
  place 4 4
  frame
end
sprite 21
  place 5 1
  frame
end
place2 1 id=20 name=dim mul=70,70,110
place2 2 id=20 name=lit
place3 3 id=21 name=spot scale=1.5,1.5 translate=2000,3000 filters=0101000010000000100010 cache=1
script
  ; lit.cacheAsBitmap = true; trace(lit.setMask(spot));
  push "lit"
  VarRead
  push "cacheAsBitmap" true
  MemberWrite
  push "spot"
  VarRead
  push 1 "lit"
  VarRead
  push "setMask"
  MethodCall
  TraceValue
  push "vx" 24
  VarWrite
  ; the sweep: spot._x += vx, turning at the edges
  push "spot"
  VarRead
  push "onEnterFrame"
  FuncDefine ""
    push "this"
    VarRead
    push "_x" "this"
    VarRead
    push "_x"
    MemberRead
    push "_root"
    VarRead
    push "vx"
    MemberRead
    ValueAdd
    MemberWrite
    push "this"
    VarRead
    push "_x"
    MemberRead
    push 340
    ValueGreater
    push "this"
    VarRead
    push "_x"
    MemberRead
    push 60
    ValueLess
    BoolOr
    BoolNot
    BranchIf keep
    push "_root"
    VarRead
    push "vx" 0 "_root"
    VarRead
    push "vx"
    MemberRead
    NumSubtract
    MemberWrite
  keep:
  end
  MemberWrite
  ; once the mouse moves, the spot follows it
  push "spot"
  VarRead
  push "onMouseMove"
  FuncDefine ""
    push "_root"
    VarRead
    push "vx" 0
    MemberWrite
    push "this"
    VarRead
    push "_x" "_root"
    VarRead
    push "_xmouse"
    MemberRead
    MemberWrite
    push "this"
    VarRead
    push "_y" "_root"
    VarRead
    push "_ymouse"
    MemberRead
    MemberWrite
    push "spot at " "this"
    VarRead
    push "_x"
    MemberRead
    ValueAdd
    push ","
    ValueAdd
    push "this"
    VarRead
    push "_y"
    MemberRead
    ValueAdd
    TraceValue
    ; the lit scene is hit only inside the spot
    push true "_root"
    VarRead
    push "_ymouse"
    MemberRead
    push "_root"
    VarRead
    push "_xmouse"
    MemberRead
    push 3 "_root"
    VarRead
    push "lit"
    MemberRead
    push "hitTest"
    MethodCall
    TraceValue
    push true 20 20 3 "_root"
    VarRead
    push "lit"
    MemberRead
    push "hitTest"
    MethodCall
    TraceValue
  end
  MemberWrite
  ClipStop
end
frame
