; The reading settings of an e-book app, drawn with advanced anti-aliasing: a title fitted
; to the pixel grid, sample lines thinner and bolder (thickness), a large line with hard
; edges (sharpness), a caption asking for sub-pixel fitting but turned a little (turned
; text is not fitted), and white text in night mode whose cutoffs the frame script sets
; for light text through vexil.text.TextRenderer, after raising the distance fields'
; deepest level (a level of 5 is ignored).
movie version=8 rect=0,8000,0,5200 rate=12
background #F4F1EA
font 1 chars=" ,BNRSTabcdeghiklmnoprstuvwy" name="Reader Sans"
shape 2 form=1 bounds=0,3600,0,900
  fill solid #22262E
  style move=0,0 fill0=1
  edge 3600 0
  edge 0 900
  edge -3600 0
  edge 0 -900
end
edittext 11 bounds=0,7600,0,760 readonly noselect embed font=1 height=560 color=#1E3A5FFF text="Reading settings"
edittext 12 bounds=0,3600,0,560 readonly noselect embed font=1 height=360 color=#202020FF text="Thin and light"
edittext 13 bounds=0,3600,0,560 readonly noselect embed font=1 height=360 color=#202020FF text="Regular weight"
edittext 14 bounds=0,3600,0,560 readonly noselect embed font=1 height=360 color=#202020FF text="Bold and heavy"
edittext 15 bounds=0,3800,0,1400 readonly noselect embed font=1 height=1100 color=#202020FF text="Sharp"
edittext 16 bounds=0,3400,0,600 readonly noselect embed font=1 height=320 color=#B0501EFF text="a turned caption"
edittext 17 bounds=0,3400,0,700 readonly noselect embed font=1 height=440 color=#FFFFFFFF text="Night reading"
; advanced with pixel fitting; thickness -150, 0 and 150; sharpness 300; sub-pixel fitting
tag 74 0B00 48 00000000 00000000 00
tag 74 0C00 48 000016C3 00000000 00
tag 74 0D00 48 00000000 00000000 00
tag 74 0E00 48 00001643 00000000 00
tag 74 0F00 48 00000000 00009643 00
tag 74 1000 50 00000000 00000000 00
tag 74 1100 48 00000000 00000000 00
place2 1 id=11 name=title translate=300,200
place2 2 id=12 name=thin translate=300,1200
place2 3 id=13 name=regular translate=300,1800
place2 4 id=14 name=bold translate=300,2400
place2 5 id=15 name=sharp translate=4200,1000
place2 6 id=16 name=caption rotate=-0.2,0.2 translate=4300,2600
place2 7 id=2 translate=300,3900
place2 8 id=17 name=night translate=500,4000
script
  push "tr"
  push "vexil"
  VarRead
  push "text"
  MemberRead
  push "TextRenderer"
  MemberRead
  LocalWrite
  push "deepest level: "
  push "tr"
  VarRead
  push "maxLevel"
  MemberRead
  ValueAdd
  TraceValue
  push "tr"
  VarRead
  push "maxLevel"
  push 7
  MemberWrite
  push "tr"
  VarRead
  push "maxLevel"
  push 5
  MemberWrite
  push "deepest level now: "
  push "tr"
  VarRead
  push "maxLevel"
  MemberRead
  ValueAdd
  TraceValue
  push "title: "
  push "title"
  VarRead
  push "antiAliasType"
  MemberRead
  ValueAdd
  push ", fitted to the "
  ValueAdd
  push "title"
  VarRead
  push "gridFitType"
  MemberRead
  ValueAdd
  TraceValue
  push "caption: "
  push "caption"
  VarRead
  push "antiAliasType"
  MemberRead
  ValueAdd
  push ", fitted to the "
  ValueAdd
  push "caption"
  VarRead
  push "gridFitType"
  MemberRead
  ValueAdd
  TraceValue
  push "thin "
  push "thin"
  VarRead
  push "thickness"
  MemberRead
  ValueAdd
  push ", bold "
  ValueAdd
  push "bold"
  VarRead
  push "thickness"
  MemberRead
  ValueAdd
  push ", sharp "
  ValueAdd
  push "sharp"
  VarRead
  push "sharpness"
  MemberRead
  ValueAdd
  TraceValue
  push "rows"
  push 0
  push "Array"
  FuncConstruct
  LocalWrite
  push "fontSize"
  push 12
  push "insideCutoff"
  push 0.2
  push "outsideCutoff"
  push -0.8
  push 3
  ObjectBuild
  push 1
  push "rows"
  VarRead
  push "push"
  MethodCall
  Discard
  push "fontSize"
  push 40
  push "insideCutoff"
  push 0.4
  push "outsideCutoff"
  push -0.7
  push 3
  ObjectBuild
  push 1
  push "rows"
  VarRead
  push "push"
  MethodCall
  Discard
  push "rows"
  VarRead
  push "light"
  push "normal"
  push "Reader Sans"
  push 4
  push "tr"
  VarRead
  push "setAdvancedAntialiasingTable"
  MethodCall
  Discard
  push "night mode has its own table for light text"
  TraceValue
  push 0
  push "this"
  VarRead
  push "stop"
  MethodCall
  Discard
end
frame
