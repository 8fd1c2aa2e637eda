; Snow: one flake drawn on the stage is copied eight times with duplicateMovieClip, each
; copy given its place and its own speed by an init object. The flake's clip actions are
; copied with it: on load each copy reports where it starts and how fast it falls, and on
; every frame it falls by its speed and drifts back to the top once it leaves the stage.
movie version=7 rect=0,8000,0,6000 rate=12
background #102040
shape 1 form=1 bounds=-200,200,-200,200
  fill solid #FFFFFF
  style move=-200,0 fill0=1
  edge 200 -200
  edge 200 200
  edge -200 200
  edge -200 -200
end
sprite 2
  place 1 1
  frame
end
place2 1 id=2 name="flake" translate=-1000,-1000 events
  on 0x1
    push "this"
    VarRead
    push "speed"
    MemberRead
    push undefined
    ValueEqual
    BranchIf original
    push "this"
    VarRead
    push "_name"
    MemberRead
    push " starts at "
    ValueAdd
    push "this"
    VarRead
    push "_x"
    MemberRead
    ValueAdd
    push ", falls "
    ValueAdd
    push "this"
    VarRead
    push "speed"
    MemberRead
    ValueAdd
    TraceValue
original:
  end
  on 0x2
    push "this"
    VarRead
    push "_y"
    push "this"
    VarRead
    push "_y"
    MemberRead
    push "this"
    VarRead
    push "speed"
    MemberRead
    ValueAdd
    MemberWrite
    push "this"
    VarRead
    push "_y"
    MemberRead
    push 300
    ValueLess
    BranchIf onStage
    push "this"
    VarRead
    push "_y"
    push 0
    MemberWrite
onStage:
  end
end
script
  push "i"
  push 1
  VarWrite
loop:
  push "i"
  VarRead
  push 8
  ValueGreater
  BranchIf done
  ; flake.duplicateMovieClip("flake" + i, i, {_x: i * 45, _y: 20, speed: i * 4})
  push "_x"
  push "i"
  VarRead
  push 45
  NumMultiply
  push "_y"
  push 20
  push "speed"
  push "i"
  VarRead
  push 4
  NumMultiply
  push 3
  ObjectBuild
  push "i"
  VarRead
  push "flake"
  push "i"
  VarRead
  ValueAdd
  push 3
  push "flake"
  VarRead
  push "duplicateMovieClip"
  MethodCall
  Discard
  push "i"
  push "i"
  VarRead
  push 1
  ValueAdd
  VarWrite
  Branch loop
done:
end
frame
frame
frame
frame
frame
frame
frame
frame
frame
script
  push "flake1 at "
  push "flake1"
  VarRead
  push "_y"
  MemberRead
  ValueAdd
  TraceValue
  push "flake8 at "
  push "flake8"
  VarRead
  push "_y"
  MemberRead
  ValueAdd
  TraceValue
  ClipStop
end
frame
